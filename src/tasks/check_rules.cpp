// The rules of the environment check: task file, address and version comparison.
#include "tasks/check_rules.h"

#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "build_config.h"
#include "log/log.h"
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

std::wstring OverrideUrlHost(const std::wstring& url) {
  if (url.rfind(kHttpsScheme, 0) != 0) return {};
  const size_t start = std::char_traits<wchar_t>::length(kHttpsScheme);
  const size_t end = url.find_first_of(L"/?#", start);
  std::wstring authority = url.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
  if (authority.find_first_of(L"@\\ \t%") != std::wstring::npos) return {};
  const size_t colon = authority.rfind(L':');
  if (colon != std::wstring::npos && authority.find(L']') == std::wstring::npos) {
    const std::wstring port = authority.substr(colon + 1);
    if (port.find_first_not_of(L"0123456789") != std::wstring::npos) return {};
    authority.resize(colon);
  }
  for (wchar_t& c : authority) c = static_cast<wchar_t>(std::towlower(c));
  return authority;
}

bool IsAllowedOverrideUrl(const std::wstring& url, const std::wstring& downloadHost, const std::wstring& mirrorHosts) {
  const std::wstring host = OverrideUrlHost(url);
  if (host.empty()) return false;
  if (EqualsIgnoreCaseW(host, downloadHost)) return true;
  for (const std::wstring& mirror : SplitW(mirrorHosts, L",")) {
    if (!mirror.empty() && EqualsIgnoreCaseW(host, mirror)) return true;
  }
  return false;
}

std::wstring ReadOverrideUrl(const wchar_t* key) {
  const std::wstring url = ReadOverrideValue(key);
  if (url.empty() || IsAllowedOverrideUrl(url, Utf8ToWide(QOR_DOWNLOAD_HOST), Utf8ToWide(QOR_MIRROR_HOSTS))) return url;
  LogWarn("[RPAInstallConfig.ini] %s=%s ignored: not an https address of the release server or an allowed mirror",
          WideToUtf8(key).c_str(), WideToUtf8(url).c_str());
  return {};
}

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
  return kHttpsScheme + downloadHost + L"/setup/" + PackageFileName(is64BitWindows);
}

const wchar_t* PackageFileName(bool is64BitWindows) {
  return is64BitWindows ? L"RPASetupData_x64.rbz" : L"RPASetupData.rbz";
}

int InstallDownloadProgressOf(int downloadPercent) { return static_cast<int>(downloadPercent / 10.0 * 9.0 + 10.0); }

int CheckProgressOf(int downloadPercent) { return downloadPercent / kCheckProgressDivisor; }

VersionComparison CompareReleaseVersion(const std::wstring& release, const std::wstring& installed) {
  std::vector<std::wstring> releaseParts = SplitW(release, L".");
  std::vector<std::wstring> installedParts = SplitW(installed, L".");
  if (releaseParts.size() < kComparedParts || installedParts.size() < kComparedParts) {
    return {VersionVerdict::kInstall, "[CanBeInstalled]  illegal version format."};
  }
  if (release == installed) return {VersionVerdict::kInstall, "[CanBeInstalled]  equal vesion .", true};
  for (size_t i = 0; i < kComparedParts; ++i) {
    // The C run time's reading: leading digits, 0 when there are none.
    const long releasePart = std::wcstol(releaseParts[i].c_str(), nullptr, 10);
    const long installedPart = std::wcstol(installedParts[i].c_str(), nullptr, 10);
    if (releasePart > installedPart) return {VersionVerdict::kUpgrade, ""};
    if (releasePart < installedPart) {
      return {VersionVerdict::kNewerInstalled, "[CanBeInstalled]  new vesion < curent vesion."};
    }
  }
  // "2026.1.0.32" over "2026.1.0.40": the wizard installs it, and so does an unattended run; only
  // the same text is the same release.
  return {VersionVerdict::kInstall, ""};
}
