// What an install of the sample release leaves on the machine, and how a test puts the machine back:
// its services, the programs it starts, its links, autostart entry and registry keys.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/pub_inst.h"
#include "registry_test_support.h"
#include "util/file_utils.h"
#include "util/scoped_handle.h"

namespace product {

inline constexpr DWORD kWaitMs = 20000;
inline constexpr wchar_t kUninstallKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{6C2E4A10-3B7F-4D95-9E21-7A58C0F3B164}";
inline constexpr wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline const wchar_t* const kServices[] = {L"QORWatchService", L"QORAssistService", L"QORUnattendService",
                                           L"QORAppService", L"WINIO"};
// The programs the release starts (stubs that stay until ended).
inline const wchar_t* const kPrograms[] = {L"QORPrereq.exe",   L"QORAssistRobot.exe", L"regsvr32.exe",
                                           L"QORStudio.exe",   L"QORSetupPlugin.exe", L"QORServiceWinio.exe",
                                           L"QORMiniSetup.exe"};
inline const wchar_t* const kDesktopLinks[] = {L"QOR Studio.lnk", L"QOR FrontRobot.lnk", L"QOR BackRobot.lnk"};

// Whether the service exists; its state into state when asked.
inline bool ServiceExists(const wchar_t* name, DWORD* state = nullptr) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return false;
  SC_HANDLE service = OpenServiceW(manager, name, SERVICE_QUERY_STATUS);
  SERVICE_STATUS status{};
  if (service != nullptr && state != nullptr && QueryServiceStatus(service, &status)) *state = status.dwCurrentState;
  const bool exists = service != nullptr;
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return exists;
}

// A service's configuration as one line: type, start type, program, account and dependencies.
inline std::wstring ServiceConfigText(const wchar_t* name) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return L"<no manager>";
  SC_HANDLE service = OpenServiceW(manager, name, SERVICE_QUERY_CONFIG);
  std::wstring text = L"<not readable>";
  DWORD needed = 0;
  if (service != nullptr && !QueryServiceConfigW(service, nullptr, 0, &needed) && needed > 0) {
    std::vector<BYTE> buffer(needed);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (QueryServiceConfigW(service, config, needed, &needed)) {
      text = std::to_wstring(config->dwServiceType) + L" " + std::to_wstring(config->dwStartType) + L" " +
             (config->lpBinaryPathName ? config->lpBinaryPathName : L"") + L" " +
             (config->lpServiceStartName ? config->lpServiceStartName : L"") + L" [";
      for (const wchar_t* d = config->lpDependencies; d != nullptr && *d != L'\0'; d += wcslen(d) + 1) {
        text += std::wstring(d) + L";";
      }
      text += L"]";
    }
  }
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return text;
}

inline std::vector<ScopedKernelHandle> Processes(const wchar_t* image) {
  std::vector<ScopedKernelHandle> found;
  ScopedKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (_wcsicmp(entry.szExeFile, image) == 0)
      found.emplace_back(OpenProcess(PROCESS_ALL_ACCESS, FALSE, entry.th32ProcessID));
  }
  return found;
}

inline void EndProcesses(const wchar_t* image) {
  for (ScopedKernelHandle& process : Processes(image)) {
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), kWaitMs);
  }
}

// A string value in the 64-bit view (below HKEY_LOCAL_MACHINE, or root), "<missing>" when absent.
inline std::wstring RegText(const std::wstring& key, const std::wstring& name, HKEY root = HKEY_LOCAL_MACHINE) {
  const auto value = regtest::ReadRaw(root, key, regtest::kView64, name);
  if (!value || value->bytes.size() < 2) return L"<missing>";
  return std::wstring(reinterpret_cast<const wchar_t*>(value->bytes.data()), value->bytes.size() / 2 - 1);
}

// Ends the release's programs and removes its services, links and autostart entry.
inline void CleanMachine() {
  for (const wchar_t* image : kPrograms) EndProcesses(image);
  for (const wchar_t* service : kServices) CPubInst::DoUninstService(service);
  for (const wchar_t* link : kDesktopLinks) DeleteFileW(CPubInst::GetDesktopLinkPath(link).c_str());
  DeleteDirectoryTreeW(CPubInst::GetStartMenuFolder());
  CPubInst::DoDelAutoStart(L"QOR FrontRobot");
}

// The registry keys an install writes, for a regtest::KeyGuard.
inline std::vector<std::pair<std::wstring, REGSAM>> InstallKeys() {
  std::vector<std::pair<std::wstring, REGSAM>> keys = regtest::ProductKeys();
  keys.insert(keys.end(), {{kUninstallKey, regtest::kView64},
                           {L"SOFTWARE\\Classes\\KXRPAStudioLauncher", regtest::kView64},
                           {L"SOFTWARE\\Classes\\KXRPARobotLauncher", regtest::kView64},
                           {L"SOFTWARE\\Classes\\KXRPAAppRobotLauncher", regtest::kView64},
                           {L"SOFTWARE\\Classes\\QOR.pro", regtest::kView64},
                           {L"SOFTWARE\\Classes\\.pro", regtest::kView64}});
  return keys;
}

}  // namespace product
