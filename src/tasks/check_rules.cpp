// The rules of the environment check: task file, address and version comparison.
#include "tasks/check_rules.h"

#include <cwchar>
#include <vector>

#include "util/file_utils.h"
#include "util/ini_utils.h"
#include "util/string_utils.h"

namespace {

constexpr wchar_t kHttpsScheme[] = L"https://";
constexpr size_t kMinOverrideChars = 4;
constexpr size_t kComparedParts = 3;
constexpr int kCheckProgressDivisor = 4;
// (The name was once formed with a trailing blank, which the system's path handling drops; it is
// left out here.)
constexpr wchar_t kOverrideFile[] = L"RPAInstallConfig.ini";
constexpr wchar_t kOverrideSection[] = L"InstallINFO";

}  // namespace

std::wstring OverrideFilePath() { return GetModuleFolderW() + kOverrideFile; }

std::wstring ReadOverrideValue(const wchar_t* key) { return ReadIniString(OverrideFilePath(), kOverrideSection, key); }

std::wstring TaskFileNameFor(const std::wstring& languageCode) {
  return languageCode == L"cn" ? L"RPA_Setup_Mini_Data_cn.task" : L"RPA_Setup_Mini_Data_en.task";
}

namespace {

bool IsUsableOverride(const std::wstring& url) {
  return url.size() >= kMinOverrideChars && url.rfind(kHttpsScheme, 0) == 0;
}

}  // namespace

std::wstring ChooseTaskFileUrl(const std::wstring& overrideUrl, const std::wstring& languageCode,
                               const std::wstring& downloadHost) {
  if (IsUsableOverride(overrideUrl)) return overrideUrl;
  return kHttpsScheme + downloadHost + L"/setup/" + TaskFileNameFor(languageCode);
}

std::wstring ChoosePackageUrl(const std::wstring& overrideUrl, bool is64BitWindows, const std::wstring& downloadHost) {
  if (IsUsableOverride(overrideUrl)) return overrideUrl;
  return kHttpsScheme + downloadHost + (is64BitWindows ? L"/setup/RPASetupData_x64.rbz" : L"/setup/RPASetupData.rbz");
}

int InstallDownloadProgressOf(int downloadPercent) { return static_cast<int>(downloadPercent / 10.0 * 9.0 + 10.0); }

int CheckProgressOf(int downloadPercent) { return downloadPercent / kCheckProgressDivisor; }

VersionComparison CompareReleaseVersion(const std::wstring& release, const std::wstring& installed) {
  std::vector<std::wstring> releaseParts = SplitW(release, L".");
  std::vector<std::wstring> installedParts = SplitW(installed, L".");
  if (releaseParts.size() < kComparedParts || installedParts.size() < kComparedParts) {
    return {VersionVerdict::kInstall, "[CanBeInstalled]  illegal version format."};
  }
  if (release == installed) return {VersionVerdict::kInstall, "[CanBeInstalled]  equal vesion ."};
  for (size_t i = 0; i < kComparedParts; ++i) {
    // The C run time's reading: leading digits, 0 when there are none.
    const long releasePart = std::wcstol(releaseParts[i].c_str(), nullptr, 10);
    const long installedPart = std::wcstol(installedParts[i].c_str(), nullptr, 10);
    if (releasePart > installedPart) return {VersionVerdict::kUpgrade, ""};
    if (releasePart < installedPart) {
      return {VersionVerdict::kNewerInstalled, "[CanBeInstalled]  new vesion < curent vesion."};
    }
  }
  return {VersionVerdict::kInstall, ""};
}
