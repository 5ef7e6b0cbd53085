// The browser-extension and input-driver steps after a successful install.
#include "engine/browser_setup.h"

#include <windows.h>

#include <cerrno>
#include <climits>
#include <cwchar>
#include <vector>

#include "engine/process_ops.h"
#include "log/log.h"
#include "telemetry/device_info.h"
#include "util/file_utils.h"
#include "util/ini_utils.h"
#include "util/scoped_handle.h"
#include "util/string_utils.h"

namespace {

constexpr int kHidden = 0;
constexpr wchar_t kConfigFile[] = L"/Config/RPAConfig.ini";
constexpr wchar_t kConfigFolder[] = L"/Config/";
constexpr wchar_t kSetupPlugin[] = L"QORSetupPlugin.exe";
constexpr wchar_t kDriverProgram[] = L"Plugin/Com.Velmora.Driver.WinIO/QORServiceWinio.exe";
constexpr wchar_t kChromeExtensionFolder[] = L"/Plugin/Com.Velmora.Extension.Chrome";
constexpr wchar_t kChromeBeaconKey[] = L"SOFTWARE\\Google\\Chrome\\BLBeacon";
constexpr DWORD kVersionChars = 260;

std::wstring ConfigFile(const std::wstring& installPath) { return installPath + kConfigFile; }

// Starts the browser's own extension installer named in the configuration ("Install/<browser>").
void StartExtensionInstaller(const std::wstring& installPath, const wchar_t* browserKey) {
  const std::wstring program = ReadIniValue(ConfigFile(installPath), browserKey, L"");
  CPubFun::DoCreateProcessHandle_Wait(installPath + kConfigFolder + program, L"-install", kHidden);
}

// Starts the plug-in setup with "/<browser>_install /<language> /skins".
int StartPluginSetup(const std::wstring& installPath, const char* installSwitch) {
  const std::string arguments = std::string("/") + installSwitch + " /" + GetUserLanguageCode() + " /skins";
  LogNotice("RPASetupPlugin param=%s", arguments.c_str());
  return CPubFun::DoCreateProcessHandle_Wait(FormatW(L"%s/%s", installPath.c_str(), kSetupPlugin),
                                             Utf8ToWide(arguments), kHidden);
}

int StartDriverProgram(const std::wstring& installPath, const char* logFormat, const char* argument) {
  LogNotice(logFormat, argument);
  return CPubFun::DoCreateProcessHandle_Wait(installPath + L"/" + kDriverProgram, Utf8ToWide(argument), kHidden);
}

}  // namespace

int installEdgePlugin(const std::wstring& installPath) {
  StartExtensionInstaller(installPath, L"Install/Edge");
  return StartPluginSetup(installPath, "edge_install");
}

int installChromePlugin(const std::wstring& installPath) {
  InstallWindow::prepareInstallChrome(installPath);
  StartExtensionInstaller(installPath, L"Install/Chrome");
  return StartPluginSetup(installPath, "chrome_install");
}

int installPS2Driver(const std::wstring& installPath) {
  return StartDriverProgram(installPath, "installPS2Driver param=%s", "-winio");
}

int installUSBDriver(const std::wstring& installPath) {
  return StartDriverProgram(installPath, "installUSBDriver param=%s", "-rpadriverinput");
}

int GetInstallDivide(const std::wstring& installPath) {
  return ReadIniInt(ConfigFile(installPath), L"Extensions/InstallDivide", 0);
}

bool ChromeMajorVersionOf(const std::wstring& versionText, int& major) {
  const std::wstring first = versionText.substr(0, versionText.find(L'.'));
  wchar_t* end = nullptr;
  errno = 0;
  const long value = std::wcstol(first.c_str(), &end, 10);
  // As a conversion of the whole text would: leading blanks and a sign are taken, trailing
  // characters after the digits are ignored, no digits at all is no number.
  if (end == first.c_str() || errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
  major = static_cast<int>(value);
  return true;
}

int InstallWindow::getChromeVersion(const std::wstring& installPath) {
  int version = GetInstallDivide(installPath) + 1;
  ScopedRegKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kChromeBeaconKey, 0, KEY_READ | KEY_WOW64_64KEY, key.receive()) !=
      ERROR_SUCCESS) {
    return version;
  }
  wchar_t text[kVersionChars + 1] = {};
  DWORD size = kVersionChars * sizeof(wchar_t);
  DWORD type = 0;
  if (RegQueryValueExW(key.get(), L"version", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ) || text[0] == L'\0') {
    return version;
  }
  if (!ChromeMajorVersionOf(text, version)) {
    LogNotice("[InstallWindow::getChromeVersion] get chrome version exception");
  }
  return version;
}

bool InstallWindow::prepareInstallChrome(const std::wstring& installPath) {
  const int versionMax = getChromeVersion(installPath);
  const int versionDivide = GetInstallDivide(installPath);
  LogNotice("[InstallWindow::prepareInstallChrome]nVersionMax=%d, nVersionDivide=%d", versionMax, versionDivide);
  const bool newer = versionDivide < versionMax;
  const std::wstring config = ConfigFile(installPath);
  const std::wstring version =
      ReadIniValue(config, newer ? L"Extensions/ChromeVersionV3" : L"Extensions/ChromeVersionV2", L"");
  const std::wstring id = ReadIniValue(config, newer ? L"Extensions/ChromeIDV3" : L"Extensions/ChromeIDV2", L"");
  LogNotice("[InstallWindow::prepareInstallChrome]sVersion=%s, sID=%s", WideToUtf8(version).c_str(),
            WideToUtf8(id).c_str());
  WriteIniValue(config, L"Extensions/ChromeVersion", version);
  WriteIniValue(config, L"Extensions/ChromeID", id);

  const std::wstring target = installPath + kChromeExtensionFolder;
  const std::wstring source = FormatW(newer ? L"%s/v3" : L"%s/v2", target.c_str());
  LogNotice("[InstallWindow::prepareInstallChrome]sDirectory=%s", WideToUtf8(source).c_str());
  std::vector<FolderEntry> entries;
  ListFolderW(source, entries);
  for (const FolderEntry& entry : entries) {
    if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const std::wstring sourceFile = source + L"/" + entry.name;
    const std::wstring targetFile = target + L"/" + entry.name;
    LogNotice("[InstallWindow::prepareInstallChrome]sSrcFile=%s", WideToUtf8(sourceFile).c_str());
    LogNotice("[InstallWindow::prepareInstallChrome]sDestFile=%s", WideToUtf8(targetFile).c_str());
    DeleteFileW(targetFile.c_str());
    CopyFileW(sourceFile.c_str(), targetFile.c_str(), FALSE);
  }
  return true;
}
