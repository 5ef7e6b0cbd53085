// Tests of the environment check's rules: task file, address, progress and version comparison.
#include "tasks/check_rules.h"

#include <gtest/gtest.h>

#include "util/string_utils.h"

namespace {

// Checks the decisions the environment check makes from text and numbers: which task file and
// package to fetch, what progress to show, whether a release goes over the installed version, and
// which hosts an override may name. Each test walks tables and calls the rule directly with its
// inputs, including the release host and the mirror list, so the expected results depend on the
// rows alone.
TEST(CheckRulesTest, TaskFileAndAddress) {
  EXPECT_EQ(TaskFileNameFor(L"cn"), L"RPA_Setup_Mini_Data_cn.task");
  EXPECT_EQ(TaskFileNameFor(L"en"), L"RPA_Setup_Mini_Data_en.task");
  // A language without a task file of its own falls back to the English one, as "jp" does below.
  EXPECT_EQ(TaskFileNameFor(L"ct"), L"RPA_Setup_Mini_Data_en.task");
  const struct {
    const wchar_t* override;
    const wchar_t* language;
    const wchar_t* url;
  } cases[] = {
      {L"", L"cn", L"https://download.example/setup/RPA_Setup_Mini_Data_cn.task"},
      {L"", L"jp", L"https://download.example/setup/RPA_Setup_Mini_Data_en.task"},
      {L"https://localhost:8443/release/a.task", L"cn", L"https://localhost:8443/release/a.task"},
      {L"http://localhost:8080/a.task", L"cn", L"https://download.example/setup/RPA_Setup_Mini_Data_cn.task"},
      {L"HTTPS://upper.example/a.task", L"en", L"https://download.example/setup/RPA_Setup_Mini_Data_en.task"},
      {L"ftp://x/a.task", L"en", L"https://download.example/setup/RPA_Setup_Mini_Data_en.task"},
      {L"htt", L"en", L"https://download.example/setup/RPA_Setup_Mini_Data_en.task"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseTaskFileUrl(c.override, c.language, L"download.example"), c.url) << WideToUtf8(c.override);
  }
  // The same prefix rule holds for the package, but the default file name follows the bitness
  // instead of the language.
  const struct {
    const wchar_t* override;
    bool is64;
    const wchar_t* url;
  } packages[] = {
      {L"", true, L"https://download.example/setup/RPASetupData_x64.rbz"},
      {L"", false, L"https://download.example/setup/RPASetupData.rbz"},
      {L"http://localhost/RPASetupData_x64.rbz", true, L"https://download.example/setup/RPASetupData_x64.rbz"},
      {L"https://localhost:8443/release/RPASetupData_x64.rbz", true,
       L"https://localhost:8443/release/RPASetupData_x64.rbz"},
      {L"abc", false, L"https://download.example/setup/RPASetupData.rbz"},
  };
  for (const auto& c : packages) {
    EXPECT_EQ(ChoosePackageUrl(c.override, c.is64, L"download.example"), c.url) << WideToUtf8(c.override);
  }
  // The download fills the bar from 10 to 100. The pairs fit 10 + p * 90 / 100 in whole numbers:
  // 12 gives 10 + 10 = 20, and 99 gives 10 + 89 = 99.
  const int download[][2] = {{0, 10}, {1, 10}, {12, 20}, {50, 55}, {99, 99}, {100, 100}};
  for (const auto& c : download) EXPECT_EQ(InstallDownloadProgressOf(c[0]), c[1]) << c[0];
  EXPECT_EQ(CheckProgressOf(0), 0);
  // The check's download takes the first quarter of its bar, rounded down: 99 / 4 is 24, so 25
  // appears only once the download is complete.
  EXPECT_EQ(CheckProgressOf(99), 24);
  EXPECT_EQ(CheckProgressOf(100), 25);
}

// The verdict, its line, and whether it is the same release (which an unattended run leaves
// alone with 1638 while the wizard installs it again): only equal version texts are.
TEST(CheckRulesTest, ReleaseAgainstTheInstalledVersion) {
  const struct {
    const wchar_t* release;
    const wchar_t* installed;
    VersionVerdict verdict;
    std::string line;
    bool sameRelease;
  } cases[] = {
      {L"2026.1.0", L"2025.3.1", VersionVerdict::kUpgrade, "", false},
      {L"2026.1.0", L"2026.1.0", VersionVerdict::kInstall, "[CanBeInstalled]  equal vesion .", true},
      {L"2026.1.0.40", L"2026.1.0.40", VersionVerdict::kInstall, "[CanBeInstalled]  equal vesion .", true},
      {L"2026.1.0", L"2026.2", VersionVerdict::kInstall, "[CanBeInstalled]  illegal version format.", false},
      {L"2026.1", L"2026.1", VersionVerdict::kInstall, "[CanBeInstalled]  illegal version format.", false},
      {L"2026.1", L"2025.1.0", VersionVerdict::kInstall, "[CanBeInstalled]  illegal version format.", false},
      {L"2026.1.0.32", L"2026.1.0.40", VersionVerdict::kInstall, "", false},
      {L"2026.1.0.40", L"2026.1.0.32", VersionVerdict::kInstall, "", false},
      {L"2026.9.0", L"2026.10.0", VersionVerdict::kNewerInstalled, "[CanBeInstalled]  new vesion < curent vesion.",
       false},
      {L"2026.10.0", L"2026.9.0", VersionVerdict::kUpgrade, "", false},
      {L"2026.1.1", L"2026.1.0.99", VersionVerdict::kUpgrade, "", false},
      {L"2026.1.0", L"2026.1.0.1", VersionVerdict::kInstall, "", false},
      {L"2026.01.0", L"2026.1.0", VersionVerdict::kInstall, "", false},
      {L"2026.x.0", L"2026.1.0", VersionVerdict::kNewerInstalled, "[CanBeInstalled]  new vesion < curent vesion.",
       false},
  };
  for (const auto& c : cases) {
    const VersionComparison comparison = CompareReleaseVersion(c.release, c.installed);
    const std::string name = WideToUtf8(c.release) + " over " + WideToUtf8(c.installed);
    EXPECT_EQ(comparison.verdict, c.verdict) << name;
    EXPECT_EQ(comparison.logLine, c.line) << name;
    EXPECT_EQ(comparison.sameRelease, c.sameRelease) << name;
  }
}

// An override file beside the installer may steer downloads only to the release server or a
// mirror this build allows; anything that a reader could take for another host is refused.
TEST(CheckRulesTest, OverrideAddressesOnlyOfAllowedHosts) {
  // An empty host means the address was refused while being read: user info, a backslash, a port
  // with letters, a percent sign, or no https. A host that reads well can still be refused, since
  // the whole name must match: download.example.other.example only begins like the release host.
  // Case and port do not count in the match.
  const struct {
    const wchar_t* url;
    const wchar_t* host;  // OverrideUrlHost
    bool allowed;
  } cases[] = {
      {L"https://download.example/setup/a.task", L"download.example", true},
      {L"https://DOWNLOAD.Example:443/a", L"download.example", true},
      {L"https://mirror.example?x=1", L"mirror.example", true},
      {L"https://127.0.0.1:8443/release/a.task", L"127.0.0.1", true},
      {L"https://other.example/a.task", L"other.example", false},
      {L"https://download.example.other.example/a", L"download.example.other.example", false},
      {L"https://download.example@other.example/a", L"", false},
      {L"https://other.example\\@download.example/a", L"", false},
      {L"https://download.example:x@other.example/a", L"", false},
      {L"https://download.example:44a/a", L"", false},
      {L"https://download.example%2eother.example/a", L"", false},
      {L"http://download.example/a.task", L"", false},
      {L"https:///a.task", L"", false},
      {L"", L"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OverrideUrlHost(c.url), c.host) << WideToUtf8(c.url);
    EXPECT_EQ(IsAllowedOverrideUrl(c.url, L"download.example", L"mirror.example,127.0.0.1"), c.allowed)
        << WideToUtf8(c.url);
  }
  // An empty mirror list adds no host; it does not open the rule to every host.
  EXPECT_FALSE(IsAllowedOverrideUrl(L"https://a.example/x", L"download.example", L""));
}

}  // namespace
