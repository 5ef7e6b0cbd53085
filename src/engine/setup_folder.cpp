// The installer's own folder below ProgramData and the fresh run folder of each install.
#include "engine/setup_folder.h"

#include <objbase.h>
#include <shlobj.h>

#include <utility>
#include <vector>

#include "engine/install_folder.h"
#include "log/log.h"
#include "util/file_utils.h"
#include "util/no_follow.h"
#include "util/path_rules.h"
#include "util/string_utils.h"
#include "util/system_info.h"

namespace {

// What a held folder is opened for: its owner, its listing. Others may read and write in it but
// not open it for deletion, so nobody renames or removes it while it is held.
constexpr DWORD kHeldFolderRights = READ_CONTROL | FILE_LIST_DIRECTORY;
constexpr DWORD kHeldFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
// A fresh name is a new GUID; a name already taken is tried again this often.
constexpr int kFreshNameAttempts = 8;
// The separator of the fresh folder made beside a QORMiniSetup that is not used.
constexpr wchar_t kBesideSeparator[] = L"-";

constexpr char kNoProgramDataLine[] = "[SetupRunFolder] the system names no ProgramData folder";
constexpr char kProgramDataMissingLine[] = "[SetupRunFolder] there is no folder %s";
constexpr char kNoAccessListLine[] = "[SetupRunFolder] cannot build the access list";
constexpr char kNotUsedLine[] = "[SetupRunFolder] %s is not used: %s; a fresh folder beside it instead";
constexpr char kCannotMakeLine[] = "[SetupRunFolder] %s cannot be made: %s";
constexpr char kCannotOpenLine[] = "[SetupRunFolder] %s cannot be opened: %s";
constexpr char kNoFreshNameLine[] = "[SetupRunFolder] no fresh name could be made for %s";
constexpr char kMadeLine[] = "[SetupRunFolder] run folder %s";
constexpr char kStaleRemovedLine[] = "[SetupRunFolder] removed the stale %s";
constexpr char kStaleStaysLine[] = "[SetupRunFolder] the stale %s cannot be removed";
constexpr char kNotReadLine[] = "[SetupRunFolder] %s is not read: %s";
constexpr char kStaysLine[] = "[SetupRunFolder] %s cannot be removed; the next run removes it";
constexpr char kKeptNotUsedLine[] = "[SetupRunFolder] %s is not used: %s; a download keeps nothing for a later install";

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A new GUID's 32 hexadecimal digits; "" when the system gives none.
std::wstring FreshName() {
  GUID guid{};
  if (FAILED(CoCreateGuid(&guid))) return {};
  return FormatW(L"%08lx%04x%04x%02x%02x%02x%02x%02x%02x%02x%02x", guid.Data1, guid.Data2, guid.Data3, guid.Data4[0],
                 guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6],
                 guid.Data4[7]);
}

// QORMiniSetup, made with its access list or, when it exists, taken only as a plain folder of the
// administrators; the handle holds it. Without a handle, refusal says why.
struct TakenFolder {
  ScopedKernelHandle handle;
  std::string refusal;
};

TakenFolder TakeSetupFolder(const std::wstring& path, AccessDescriptor& descriptor) {
  const bool made = CreateDirectoryW(path.c_str(), descriptor.attributes()) != FALSE;
  const DWORD error = made ? ERROR_SUCCESS : GetLastError();
  if (!made && error != ERROR_ALREADY_EXISTS) return {{}, "it cannot be made: " + SystemErrorText(error)};
  NoFollowHandle opened = OpenFolderNoFollow(path, kHeldFolderRights, kHeldFolderShare);
  if (!opened.valid()) return {{}, std::string("it is ") + NoFollowRefusalText(opened.refusal)};
  // A folder this call made is this installer's; one that was there may be anybody's.
  if (!made && !IsTrustedFolderOwner(OwnerSidOf(opened.handle.get()), BuildTrustedFolderOwners())) {
    return {{}, "it is owned by someone other than the administrators"};
  }
  return {std::move(opened.handle), ""};
}

// Whether another run holds the folder open (it then shares no deletion).
bool HeldByAnotherRun(const std::wstring& folder) {
  const ScopedKernelHandle probe(
      CreateFileW(folder.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  return !probe && GetLastError() == ERROR_SHARING_VIOLATION;
}

// Removes what earlier runs left in the installer's folder: their run folders, and anything else
// put there. Links are removed as links, never followed.
void RemoveStaleRunFolders(const std::wstring& setupFolder) {
  std::vector<FolderEntry> entries;
  ListFolderW(setupFolder, entries);
  for (const FolderEntry& entry : entries) {
    const bool folder = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder && !IsReparsePointAttributes(entry.attributes) && HeldByAnotherRun(entry.path)) continue;
    // What a download kept for a later install stays (as a plain folder; SetupKeptFolder checks it).
    if (folder && !IsReparsePointAttributes(entry.attributes) && _wcsicmp(entry.name.c_str(), kKeptFolderName) == 0) {
      continue;
    }
    DeleteDirectoryTreeW(entry.path);
    if (Exists(entry.path)) {
      LogWarn(kStaleStaysLine, WideToUtf8(entry.path).c_str());
    } else {
      LogNotice(kStaleRemovedLine, WideToUtf8(entry.path).c_str());
    }
  }
}

}  // namespace

AccessList SetupFolderAccess() {
  return AccessList{true,
                    {{AccessTrustee::kAdministrators, kFullControl, kInheritToAll},
                     {AccessTrustee::kSystem, kFullControl, kInheritToAll}}};
}

std::wstring ProgramDataFolder() {
  wchar_t* known = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &known)) && known != nullptr) folder = known;
  CoTaskMemFree(known);
  if (!folder.empty()) return folder;
  wchar_t variable[MAX_PATH + 1] = {};
  const DWORD length = GetEnvironmentVariableW(L"ProgramData", variable, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return {};
  return variable;
}

SetupRunFolder::SetupRunFolder(std::wstring path, ScopedKernelHandle setupFolder, ScopedKernelHandle folder)
    : m_path(std::move(path)), m_setupFolder(std::move(setupFolder)), m_folder(std::move(folder)) {}

std::unique_ptr<SetupRunFolder> SetupRunFolder::Create(const std::wstring& root) {
  const std::wstring programData = TrimTrailingSeparatorsW(root.empty() ? ProgramDataFolder() : root);
  if (programData.empty() || !IsAbsolutePathW(programData)) {
    LogError("%s", kNoProgramDataLine);
    return nullptr;
  }
  if (!IsDirectoryW(programData.c_str())) {
    LogError(kProgramDataMissingLine, WideToUtf8(programData).c_str());
    return nullptr;
  }
  AccessDescriptor descriptor(SetupFolderAccess());
  if (!descriptor.valid()) {
    LogError("%s", kNoAccessListLine);
    return nullptr;
  }
  const std::wstring setupFolder = programData + L"\\" + kSetupFolderName;
  TakenFolder taken = TakeSetupFolder(setupFolder, descriptor);
  std::wstring prefix = setupFolder + L"\\";
  if (taken.handle) {
    RemoveStaleRunFolders(setupFolder);
  } else {
    LogWarn(kNotUsedLine, WideToUtf8(setupFolder).c_str(), taken.refusal.c_str());
    prefix = setupFolder + kBesideSeparator;
  }
  for (int attempt = 0; attempt < kFreshNameAttempts; ++attempt) {
    const std::wstring name = FreshName();
    if (name.empty()) break;
    const std::wstring path = prefix + name;
    if (!CreateDirectoryW(path.c_str(), descriptor.attributes())) {
      const DWORD error = GetLastError();
      if (error == ERROR_ALREADY_EXISTS) continue;
      LogError(kCannotMakeLine, WideToUtf8(path).c_str(), SystemErrorText(error).c_str());
      return nullptr;
    }
    NoFollowHandle opened = OpenFolderNoFollow(path, kHeldFolderRights, kHeldFolderShare);
    if (!opened.valid()) {
      LogError(kCannotOpenLine, WideToUtf8(path).c_str(), NoFollowRefusalText(opened.refusal));
      return nullptr;
    }
    LogNotice(kMadeLine, WideToUtf8(path).c_str());
    return std::unique_ptr<SetupRunFolder>(new SetupRunFolder(path, std::move(taken.handle), std::move(opened.handle)));
  }
  LogError(kNoFreshNameLine, WideToUtf8(prefix).c_str());
  return nullptr;
}

std::vector<std::wstring> SetupRunFolder::LeftByEarlierRuns(const std::wstring& root) {
  const std::wstring programData = TrimTrailingSeparatorsW(root.empty() ? ProgramDataFolder() : root);
  if (programData.empty() || !IsAbsolutePathW(programData)) return {};
  const std::wstring setupFolder = programData + L"\\" + kSetupFolderName;
  if (!IsDirectoryW(setupFolder.c_str())) return {};
  AccessDescriptor descriptor(SetupFolderAccess());
  if (!descriptor.valid()) return {};
  const TakenFolder taken = TakeSetupFolder(setupFolder, descriptor);
  if (!taken.handle) {
    LogWarn(kNotReadLine, WideToUtf8(setupFolder).c_str(), taken.refusal.c_str());
    return {};
  }
  std::vector<FolderEntry> entries;
  ListFolderW(setupFolder, entries);
  std::vector<std::wstring> left;
  for (const FolderEntry& entry : entries) {
    if (!IsPlainFolderAttributes(entry.attributes) || HeldByAnotherRun(entry.path)) continue;
    left.push_back(entry.path);
  }
  return left;
}

SetupRunFolder::~SetupRunFolder() {
  m_folder.reset();
  if (m_keep) return;
  DeleteDirectoryTreeW(m_path);
  if (Exists(m_path)) LogWarn(kStaysLine, WideToUtf8(m_path).c_str());
}

SetupKeptFolder::SetupKeptFolder(std::wstring path, ScopedKernelHandle setupFolder, ScopedKernelHandle folder)
    : m_path(std::move(path)), m_setupFolder(std::move(setupFolder)), m_folder(std::move(folder)) {}

std::unique_ptr<SetupKeptFolder> SetupKeptFolder::Take(const std::wstring& root) {
  const std::wstring programData = TrimTrailingSeparatorsW(root.empty() ? ProgramDataFolder() : root);
  if (programData.empty() || !IsAbsolutePathW(programData) || !IsDirectoryW(programData.c_str())) return nullptr;
  AccessDescriptor descriptor(SetupFolderAccess());
  if (!descriptor.valid()) {
    LogWarn("%s", kNoAccessListLine);
    return nullptr;
  }
  const std::wstring setupFolder = programData + L"\\" + kSetupFolderName;
  TakenFolder setup = TakeSetupFolder(setupFolder, descriptor);
  const std::wstring path = setupFolder + L"\\" + kKeptFolderName;
  TakenFolder kept = setup.handle ? TakeSetupFolder(path, descriptor) : TakenFolder{};
  if (!kept.handle) {
    LogWarn(kKeptNotUsedLine, WideToUtf8(setup.handle ? path : setupFolder).c_str(),
            (setup.handle ? kept : setup).refusal.c_str());
    return nullptr;
  }
  return std::unique_ptr<SetupKeptFolder>(new SetupKeptFolder(path, std::move(setup.handle), std::move(kept.handle)));
}

SetupKeptFolder::~SetupKeptFolder() {
  m_folder.reset();
  // Only an empty folder goes: what is kept in it stays for a later install.
  RemoveDirectoryW(m_path.c_str());
}
