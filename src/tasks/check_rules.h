// The rules of the environment check: which task file, from where, and whether the release may be
// installed over the product already on the machine.
#pragma once

#include <string>

// The override file beside the installer ("RPAInstallConfig.ini") with the download addresses.
std::wstring OverrideFilePath();
// The value of key in the override file's section "InstallINFO"; "" when the file or key is missing.
std::wstring ReadOverrideValue(const wchar_t* key);

// The host an https override address names, in lower case: the text after "https://" up to the
// first "/", "?" or "#", without a ":port". "" when the address is not https, names no host, or
// carries anything a reader could take for another host (a user part "...@", a backslash).
std::wstring OverrideUrlHost(const std::wstring& url);

// Whether an override address may be used: an https address whose host is the download host or one
// of mirrorHosts (comma-separated), compared without regard to letter case.
bool IsAllowedOverrideUrl(const std::wstring& url, const std::wstring& downloadHost, const std::wstring& mirrorHosts);

// The override file's address under key when this build allows it (IsAllowedOverrideUrl with the
// build's download and mirror hosts); "" when the value is missing, or refused with a WARN line:
// the file lies beside the installer, often in the Downloads folder, where any web page can drop
// one, and the install it steers runs with administrator rights.
std::wstring ReadOverrideUrl(const wchar_t* key);

// The task file of a language code: "RPA_Setup_Mini_Data_cn.task" for "cn", else the "_en" one.
std::wstring TaskFileNameFor(const std::wstring& languageCode);

// The address the task file is downloaded from: the override file's "TaskUrl" when it has at
// least 4 characters and begins with "https://", else "https://" + downloadHost + "/setup/" + the
// task file of the language.
std::wstring ChooseTaskFileUrl(const std::wstring& overrideUrl, const std::wstring& languageCode,
                               const std::wstring& downloadHost);

// The file name of the data package the release has for this Windows: "RPASetupData_x64.rbz" on
// 64-bit Windows, else "RPASetupData.rbz".
const wchar_t* PackageFileName(bool is64BitWindows);

// The address the data package is downloaded from: the override file's "DwUrl_x64" (64-bit
// Windows) or "DwUrl" value when it has at least 4 characters and begins with "https://", else
// "https://" + downloadHost + "/setup/RPASetupData_x64.rbz" or "/setup/RPASetupData.rbz".
std::wstring ChoosePackageUrl(const std::wstring& overrideUrl, bool is64BitWindows, const std::wstring& downloadHost);

// The install progress a download percentage shows: 10 to 100 (percent / 10 * 9 + 10, truncated).
int InstallDownloadProgressOf(int downloadPercent);

// The check progress a download percentage shows: a quarter of it.
int CheckProgressOf(int downloadPercent);

// What the versions say about installing the release over the installed product.
enum class VersionVerdict {
  kInstall,        // nothing comparable, the same release, or not newer
  kUpgrade,        // the release is newer than the installed product
  kNewerInstalled  // the installed product is newer: no install
};

// The verdict on a release version against the installed one, both non-empty, and the NOTICE line
// that goes with it ("" for none): fewer than 3 dot-separated parts in either is an illegal format
// (install); equal texts install again; else the first three parts are compared as numbers.
struct VersionComparison {
  VersionVerdict verdict;
  const char* logLine;
  // The same release as installed: the version texts are equal (an unattended run then does
  // nothing). Versions that differ only after the three compared parts are other releases.
  bool sameRelease = false;
};
VersionComparison CompareReleaseVersion(const std::wstring& release, const std::wstring& installed);
