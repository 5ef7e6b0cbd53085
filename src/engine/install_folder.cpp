// The install folder: checked without following links, created administered, granted by handle.
#include "engine/install_folder.h"

#include <aclapi.h>
#include <sddl.h>

#include <utility>

#include "build_config.h"
#include "engine/dispatcher.h"
#include "engine/folder_access.h"
#include "engine/task_file.h"
#include "log/log.h"
#include "util/file_utils.h"
#include "util/no_follow.h"
#include "util/path_rules.h"
#include "util/string_utils.h"

namespace {

// The owners only an administrator can give a folder: Administrators, SYSTEM, TrustedInstaller.
constexpr const wchar_t* kTrustedOwners[] = {
    L"S-1-5-32-544",
    L"S-1-5-18",
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
};

constexpr DWORD kAccessListRights = READ_CONTROL | WRITE_DAC;

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

InstallFolderRefusal RefusalOf(const NoFollowHandle& opened) {
  switch (opened.refusal) {
    case NoFollowRefusal::kReparsePoint:
      return InstallFolderRefusal::kReparsePoint;
    case NoFollowRefusal::kNotFolder:
    case NoFollowRefusal::kNotRegularFile:
      return InstallFolderRefusal::kNotFolder;
    default:
      return InstallFolderRefusal::kCannotOpen;
  }
}

bool Contains(const std::vector<std::wstring>& folders, const std::wstring& folder) {
  for (const std::wstring& known : folders) {
    if (EqualsIgnoreCaseW(known, folder)) return true;
  }
  return false;
}

// Opens a folder below the install folder for its access list; an invalid handle (with a line
// unless the folder is simply missing) when it cannot be taken.
NoFollowHandle OpenForAccessList(const std::wstring& path) {
  NoFollowHandle opened = OpenFolderNoFollow(path, kAccessListRights);
  if (!opened.valid() && !(opened.refusal == NoFollowRefusal::kOpenFailed && IsMissing(opened.error))) {
    LogError("[InstallFolder] %s is not given its access list: %s", WideToUtf8(path).c_str(),
             NoFollowRefusalText(opened.refusal));
  }
  return opened;
}

}  // namespace

const char* InstallFolderRefusalText(InstallFolderRefusal refusal) {
  switch (refusal) {
    case InstallFolderRefusal::kNone:
      return "usable";
    case InstallFolderRefusal::kNotAbsolute:
      return "not a full path";
    case InstallFolderRefusal::kSystemFolder:
      return "a drive root or a folder of the system";
    case InstallFolderRefusal::kReparsePoint:
      return "a link or junction";
    case InstallFolderRefusal::kNotFolder:
      return "not a folder";
    case InstallFolderRefusal::kUntrustedOwner:
      return "owned by someone other than the administrators";
    case InstallFolderRefusal::kCannotOpen:
      return "cannot be opened";
    case InstallFolderRefusal::kCannotCreate:
      return "cannot be made";
  }
  return "refused";
}

std::vector<std::wstring> PathLevels(const std::wstring& fullPath) {
  const std::wstring path = TrimTrailingSeparatorsW(fullPath);
  if (!IsAbsolutePathW(path) || IsDeviceNamespacePathW(path)) return {};
  size_t rootEnd = 3;  // "C:\"
  if (IsPathSeparator(path[0])) {
    // "\\server\share\": the root ends after the share's name.
    const size_t share = path.find_first_of(L"\\/", 2);
    if (share == std::wstring::npos) return {};
    rootEnd = path.find_first_of(L"\\/", share + 1);
    if (rootEnd == std::wstring::npos) return {path + L"\\"};
    ++rootEnd;
  }
  std::vector<std::wstring> levels{path.substr(0, rootEnd)};
  levels.back().back() = L'\\';
  for (size_t at = rootEnd; at <= path.size(); ++at) {
    if (at == path.size() || IsPathSeparator(path[at])) {
      if (at > 0 && !IsPathSeparator(path[at - 1])) levels.push_back(path.substr(0, at));
    }
  }
  return levels;
}

std::wstring OwnerSidOf(HANDLE object) {
  PSID owner = nullptr;  // points into the descriptor
  PSECURITY_DESCRIPTOR rawDescriptor = nullptr;
  if (GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &rawDescriptor) != ERROR_SUCCESS) {
    return {};
  }
  std::wstring text;
  wchar_t* rawText = nullptr;
  if (owner != nullptr && ConvertSidToStringSidW(owner, &rawText)) {
    text = rawText;
    LocalFree(rawText);
  }
  LocalFree(rawDescriptor);
  return text;
}

bool IsTrustedFolderOwner(const std::wstring& ownerSid, const std::vector<std::wstring>& extraTrusted) {
  if (ownerSid.empty()) return false;
  for (const wchar_t* trusted : kTrustedOwners) {
    if (EqualsIgnoreCaseW(ownerSid, trusted)) return true;
  }
  return Contains(extraTrusted, ownerSid);
}

std::vector<std::wstring> BuildTrustedFolderOwners() {
  std::vector<std::wstring> owners;
  for (const std::wstring& owner : SplitW(Utf8ToWide(QOR_TRUSTED_FOLDER_OWNERS), L",")) {
    if (!owner.empty()) owners.push_back(owner);
  }
  return owners;
}

std::vector<std::wstring> ServiceProgramPaths(const TaskFile& file, bool is64BitWindows) {
  std::vector<std::wstring> programs;
  for (const char* listName : {kInsTaskList, kEndTaskList}) {
    const Json::Value& list = file.List(listName);
    if (!list.isArray()) continue;
    for (const Json::Value& element : list) {
      const std::optional<TaskEntry> entry = TaskEntry::FromJson(element);
      if (!entry) continue;
      const std::optional<TaskType> type = entry->Type();
      if (type != TaskType::kInstService && type != TaskType::kInstDriverService) continue;
      std::wstring path = Utf8ToWide(entry->path);
      if (const std::optional<std::wstring> driver = DriverPathFor(Utf8ToWide(entry->name), is64BitWindows)) {
        path = *driver;
      }
      if (!path.empty() && !Contains(programs, path)) programs.push_back(path);
    }
  }
  return programs;
}

std::vector<std::wstring> AdministeredFolders(const std::vector<std::wstring>& programPaths) {
  std::vector<std::wstring> folders;
  for (const std::wstring& program : programPaths) {
    // Appended to the install folder, a path without a leading separator names a sibling of it.
    if (program.empty() || !IsPathSeparator(program[0])) continue;
    const std::vector<std::wstring> parts = SplitAnyW(program.c_str(), L"\\/");
    std::vector<std::wstring> levels;
    bool plain = !parts.empty();
    for (const std::wstring& part : parts) {
      if (part.empty()) continue;
      if (part == L"." || part == L"..") plain = false;
      levels.push_back(part);
    }
    if (!plain || levels.empty()) continue;
    std::wstring folder;
    if (!Contains(folders, folder)) folders.push_back(folder);
    for (size_t i = 0; i + 1 < levels.size(); ++i) {
      folder += L"\\" + levels[i];
      if (!Contains(folders, folder)) folders.push_back(folder);
    }
  }
  return folders;
}

InstallFolder InstallFolder::Prepare(const std::wstring& path, const std::vector<std::wstring>& extraTrustedOwners) {
  InstallFolder folder;
  const std::wstring full = TrimTrailingSeparatorsW(GetNormalizedPathW(path));
  folder.m_path = full.empty() ? path : full;
  auto refuse = [&](InstallFolderRefusal refusal, const std::wstring& level) {
    LogError("[InstallFolder] %s is refused: %s is %s", WideToUtf8(folder.m_path).c_str(), WideToUtf8(level).c_str(),
             InstallFolderRefusalText(refusal));
    folder.m_refusal = refusal;
    folder.m_handle.reset();
    return std::move(folder);
  };

  // A relative path would name a folder below whatever the current folder is.
  const std::vector<std::wstring> levels = IsAbsolutePathW(path) ? PathLevels(full) : std::vector<std::wstring>{};
  if (levels.empty()) return refuse(InstallFolderRefusal::kNotAbsolute, folder.m_path);
  const ProtectedFolders systemFolders = GetProtectedFolders();
  if (IsProtectedFromDeletion(full, systemFolders)) return refuse(InstallFolderRefusal::kSystemFolder, full);

  // The drive root is the volume itself, which no user can replace (Wine shows the root of a drive
  // whose folder is a mount point of its own as a reparse point). A missing drive fails the first
  // creation.
  size_t existing = 1;
  for (; existing < levels.size(); ++existing) {
    const std::wstring& level = levels[existing];
    NoFollowHandle opened = OpenFolderNoFollow(level, READ_CONTROL);
    if (!opened.valid()) {
      if (opened.refusal == NoFollowRefusal::kOpenFailed && IsMissing(opened.error)) break;
      return refuse(RefusalOf(opened), level);
    }
    // Whoever owns a level can rename what is below it after the checks. The system's own folders
    // (Program Files, a profile root) are the system's.
    if (!IsProtectedFromDeletion(level, systemFolders) &&
        !IsTrustedFolderOwner(OwnerSidOf(opened.handle.get()), extraTrustedOwners)) {
      return refuse(InstallFolderRefusal::kUntrustedOwner, level);
    }
  }
  for (size_t i = existing; i < levels.size(); ++i) {
    if (!CreateAdministeredFolder(levels[i])) return refuse(InstallFolderRefusal::kCannotCreate, levels[i]);
  }
  NoFollowHandle opened = OpenFolderNoFollow(full, kAccessListRights);
  if (!opened.valid()) return refuse(RefusalOf(opened), full);
  folder.m_handle = std::move(opened.handle);
  folder.m_refusal = InstallFolderRefusal::kNone;
  return folder;
}

bool InstallFolder::GrantUsersAccess(const std::vector<std::wstring>& programPaths) const {
  if (!valid()) return false;
  bool granted = GrantAccess(m_handle.get(), m_path, UsersModifyEntry());
  const std::vector<std::wstring> administered = AdministeredFolders(programPaths);
  for (const std::wstring& relative : administered) {
    const std::wstring path = m_path + relative;
    if (relative.empty()) {
      granted = SetAccessList(m_handle.get(), path, AdministeredFolderAccess()) && granted;
      continue;
    }
    const NoFollowHandle opened = OpenForAccessList(path);
    if (opened.valid()) {
      granted = SetAccessList(opened.handle.get(), path, AdministeredFolderAccess()) && granted;
    } else if (!(opened.refusal == NoFollowRefusal::kOpenFailed && IsMissing(opened.error))) {
      granted = false;
    }
  }
  // The other subfolders of an administered folder are the product's files again, which the
  // machine's users may change.
  for (const std::wstring& relative : administered) {
    std::vector<FolderEntry> entries;
    if (!ListFolderW(m_path + relative, entries)) continue;
    for (const FolderEntry& entry : entries) {
      if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || IsReparsePointAttributes(entry.attributes)) continue;
      if (Contains(administered, relative + L"\\" + entry.name)) continue;
      const NoFollowHandle opened = OpenForAccessList(entry.path);
      granted = opened.valid() && GrantAccess(opened.handle.get(), entry.path, UsersModifyEntry()) && granted;
    }
  }
  return granted;
}
