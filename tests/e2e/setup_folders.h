// The installer's own folder below ProgramData as the tests see it: the run folders installs left
// there, the package a running install keeps in its run folder, and ProgramData moved elsewhere.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/setup_folder.h"
#include "registry_test_support.h"
#include "temp_folder.h"
#include "util/file_utils.h"
#include "util/path_rules.h"

namespace e2e {

// The run folders in root\QORMiniSetup and the fresh folders made beside it (root: the system's
// ProgramData), by full path.
inline std::vector<std::wstring> RunFoldersLeft(const std::wstring& root = ProgramDataFolder()) {
  const std::wstring programData = TrimTrailingSeparatorsW(root);
  std::vector<std::wstring> folders;
  std::vector<FolderEntry> entries;
  ListFolderW(programData + L"\\" + kSetupFolderName, entries);
  for (const FolderEntry& entry : entries) folders.push_back(entry.path);
  ListFolderW(programData, entries);
  const std::wstring beside = std::wstring(kSetupFolderName) + L"-";
  for (const FolderEntry& entry : entries) {
    if (entry.name.rfind(beside, 0) == 0) folders.push_back(entry.path);
  }
  return folders;
}

// The data package in the one run folder there is ("" when there is none, or several); the kept
// folder a download makes beside the run folders is none.
inline std::wstring PackageInRunFolder() {
  std::vector<std::wstring> folders = RunFoldersLeft();
  std::erase_if(folders, [](const std::wstring& folder) {
    return _wcsicmp(GetFileNamePartW(folder.c_str()).c_str(), kKeptFolderName) == 0;
  });
  return folders.size() == 1 ? folders[0] + L"\\RPASetupData.rbz" : L"";
}

// The run folders that hold an install's journal: installs stopped or killed before they could be
// put back, which the next start of the installer puts back.
inline std::vector<std::wstring> JournalsLeft(const std::wstring& root = ProgramDataFolder()) {
  std::vector<std::wstring> folders = RunFoldersLeft(root);
  std::erase_if(folders, [](const std::wstring& folder) { return !Exists(folder + L"\\install.journal"); });
  return folders;
}

// Points the system's ProgramData at folder for the scope (for the programs started meanwhile too),
// as the known folder's entry of the machine names it; and, for this process, the environment's.
class ProgramDataMoved {
 public:
  explicit ProgramDataMoved(const std::wstring& folder) {
    regtest::SetString(kShellFolders, regtest::kView64, kCommonAppData, folder);
    wchar_t variable[MAX_PATH + 1] = {};
    const DWORD length = GetEnvironmentVariableW(L"ProgramData", variable, MAX_PATH + 1);
    if (length > 0 && length <= MAX_PATH) m_variable = variable;
    SetEnvironmentVariableW(L"ProgramData", folder.c_str());
  }
  ~ProgramDataMoved() { SetEnvironmentVariableW(L"ProgramData", m_variable ? m_variable->c_str() : nullptr); }
  ProgramDataMoved(const ProgramDataMoved&) = delete;
  ProgramDataMoved& operator=(const ProgramDataMoved&) = delete;

 private:
  static constexpr wchar_t kShellFolders[] =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  static constexpr wchar_t kCommonAppData[] = L"Common AppData";
  regtest::ValueGuard m_saved{kShellFolders, regtest::kView64, kCommonAppData};
  std::optional<std::wstring> m_variable;
};

}  // namespace e2e
