// The install folder's access lists: values, their judgement and setting them through handles.
#include "engine/folder_access.h"

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <mutex>
#include <utility>

#include "log/log.h"
#include "util/no_follow.h"
#include "util/string_utils.h"
#include "util/thread_stop.h"

namespace {

struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};
template <typename T>
using LocalMemory = std::unique_ptr<T, LocalFreeDeleter>;

struct Recorder {
  std::mutex lock;
  AccessListRecorder recorder;
};
Recorder& TheRecorder() {
  static Recorder recorder;
  return recorder;
}

void Record(const std::wstring& path, const AccessList& list, bool isGrant) {
  Recorder& recorder = TheRecorder();
  std::lock_guard<std::mutex> guard(recorder.lock);
  if (recorder.recorder) recorder.recorder(path, list, isGrant);
}

WELL_KNOWN_SID_TYPE SidTypeOf(AccessTrustee trustee) {
  switch (trustee) {
    case AccessTrustee::kAdministrators:
      return WinBuiltinAdministratorsSid;
    case AccessTrustee::kSystem:
      return WinLocalSystemSid;
    case AccessTrustee::kUsers:
      return WinBuiltinUsersSid;
    case AccessTrustee::kEveryone:
      return WinWorldSid;
    case AccessTrustee::kAuthenticatedUsers:
      return WinAuthenticatedUserSid;
  }
  return WinBuiltinUsersSid;
}

// The file rights a generic right stands for, as the file system maps them.
ACCESS_MASK FileRightsOf(ACCESS_MASK mask) {
  ACCESS_MASK rights = mask & ~(GENERIC_ALL | GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE);
  if ((mask & GENERIC_ALL) != 0) rights |= FILE_ALL_ACCESS;
  if ((mask & GENERIC_READ) != 0) rights |= FILE_GENERIC_READ;
  if ((mask & GENERIC_WRITE) != 0) rights |= FILE_GENERIC_WRITE;
  if ((mask & GENERIC_EXECUTE) != 0) rights |= FILE_GENERIC_EXECUTE;
  return rights;
}

// The rights the entries of a final list give a member of Users alone.
ACCESS_MASK UsersMask(const AccessList& list) {
  ACCESS_MASK rights = 0;
  for (const AccessEntry& entry : list.entries) {
    if ((entry.inheritance & INHERIT_ONLY_ACE) != 0) continue;
    if (entry.trustee == AccessTrustee::kUsers || entry.trustee == AccessTrustee::kEveryone ||
        entry.trustee == AccessTrustee::kAuthenticatedUsers) {
      rights |= FileRightsOf(entry.mask);
    }
  }
  return rights;
}

constexpr char kStoppedLine[] = "[GrantAccess] stopped";
constexpr char kReadSddlFailedLine[] = "[ReadFolderAccessSddl] %s failed: error %lu";
constexpr char kRestoreSddlRefusedLine[] = "[RestoreFolderAccessSddl] %s refused: %s, error %lu";
constexpr char kRestoreSddlFailedLine[] = "[RestoreFolderAccessSddl] %s: %s failed, error %lu";
constexpr char kRestoreSddlNoListLine[] = "[RestoreFolderAccessSddl] %s: the saved descriptor holds no access list";

}  // namespace

AccessList AdministeredFolderAccess() {
  return AccessList{true,
                    {{AccessTrustee::kAdministrators, kFullControl, kInheritToAll},
                     {AccessTrustee::kSystem, kFullControl, kInheritToAll},
                     {AccessTrustee::kUsers, kReadExecuteAccess, kInheritToAll}}};
}

AccessEntry UsersModifyEntry() { return {AccessTrustee::kUsers, kModifyAccess, kInheritToAll}; }

AccessList WithEntry(AccessList list, const AccessEntry& entry) {
  std::erase_if(list.entries, [&](const AccessEntry& e) { return e.trustee == entry.trustee; });
  list.entries.push_back(entry);
  return list;
}

AccessList FinalList(const AccessList& parentFinal, bool objectIsFolder, const AccessList* own) {
  AccessList result;
  if (own != nullptr) result = *own;
  if (own != nullptr && own->isProtected) return result;
  for (const AccessEntry& entry : parentFinal.entries) {
    const bool objects = (entry.inheritance & OBJECT_INHERIT_ACE) != 0;
    const bool containers = (entry.inheritance & CONTAINER_INHERIT_ACE) != 0;
    const bool noPropagate = (entry.inheritance & NO_PROPAGATE_INHERIT_ACE) != 0;
    if (!objectIsFolder) {
      if (objects) result.entries.push_back({entry.trustee, entry.mask, 0});
    } else if (containers) {
      const BYTE passed = noPropagate ? 0 : static_cast<BYTE>(entry.inheritance & kInheritToAll);
      result.entries.push_back({entry.trustee, entry.mask, passed});
    } else if (objects && !noPropagate) {
      // Meant for files only: the subfolder passes it on to its files without holding it itself.
      result.entries.push_back({entry.trustee, entry.mask, OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE});
    }
  }
  return result;
}

UsersRights RightsOfUsers(const AccessList& objectFinal, const AccessList& folderFinal) {
  const ACCESS_MASK own = UsersMask(objectFinal);
  const ACCESS_MASK folder = UsersMask(folderFinal);
  UsersRights rights;
  rights.read = (own & FILE_READ_DATA) != 0;
  rights.write = (own & FILE_WRITE_DATA) != 0;
  rights.execute = (own & FILE_EXECUTE) != 0;
  rights.remove = (own & DELETE) != 0 || (folder & FILE_DELETE_CHILD) != 0;
  rights.changeAccess = (own & WRITE_DAC) != 0;
  rights.takeOwnership = (own & WRITE_OWNER) != 0;
  return rights;
}

PACL BuildAccessList(const std::vector<AccessEntry>& entries) {
  std::vector<EXPLICIT_ACCESSW> explicitEntries(entries.size());
  std::vector<std::unique_ptr<BYTE[]>> sids;
  for (size_t i = 0; i < entries.size(); ++i) {
    DWORD sidSize = SECURITY_MAX_SID_SIZE;
    sids.push_back(std::make_unique<BYTE[]>(sidSize));
    if (!CreateWellKnownSid(SidTypeOf(entries[i].trustee), nullptr, sids.back().get(), &sidSize)) return nullptr;
    EXPLICIT_ACCESSW& entry = explicitEntries[i];
    entry.grfAccessPermissions = entries[i].mask;
    entry.grfAccessMode = GRANT_ACCESS;
    entry.grfInheritance = entries[i].inheritance;
    BuildTrusteeWithSidW(&entry.Trustee, sids.back().get());
    entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  }
  PACL list = nullptr;
  if (SetEntriesInAclW(static_cast<ULONG>(explicitEntries.size()), explicitEntries.data(), nullptr, &list) !=
      ERROR_SUCCESS) {
    return nullptr;
  }
  return list;
}

AccessDescriptor::AccessDescriptor(const AccessList& list) {
  PACL acl = BuildAccessList(list.entries);
  if (acl == nullptr) return;
  if (!InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&m_descriptor, TRUE, acl, FALSE) ||
      (list.isProtected && !SetSecurityDescriptorControl(&m_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))) {
    LocalFree(acl);
    return;
  }
  m_acl = acl;
  m_attributes.nLength = sizeof m_attributes;
  m_attributes.lpSecurityDescriptor = &m_descriptor;
  m_attributes.bInheritHandle = FALSE;
}

AccessDescriptor::~AccessDescriptor() {
  if (m_acl != nullptr) LocalFree(m_acl);
}

bool CreateAdministeredFolder(const std::wstring& path) {
  const AccessList list = AdministeredFolderAccess();
  AccessDescriptor descriptor(list);
  if (!descriptor.valid()) {
    LogError("[CreateAdministeredFolder] cannot build the access list of %s", WideToUtf8(path).c_str());
    return false;
  }
  if (!CreateDirectoryW(path.c_str(), descriptor.attributes())) {
    LogError("[CreateAdministeredFolder] %s: error %lu", WideToUtf8(path).c_str(),
             static_cast<unsigned long>(GetLastError()));
    return false;
  }
  Record(path, list, false);
  return true;
}

bool SetAccessList(HANDLE object, const std::wstring& path, const AccessList& list) {
  const LocalMemory<ACL> acl(BuildAccessList(list.entries));
  if (!acl) {
    LogError("[SetAccessList] cannot build the access list of %s", WideToUtf8(path).c_str());
    return false;
  }
  const SECURITY_INFORMATION what =
      DACL_SECURITY_INFORMATION |
      (list.isProtected ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
  const DWORD error = SetSecurityInfo(object, SE_FILE_OBJECT, what, nullptr, nullptr, acl.get(), nullptr);
  if (error != ERROR_SUCCESS) {
    LogError("[SetAccessList] %s: error %lu", WideToUtf8(path).c_str(), static_cast<unsigned long>(error));
    return false;
  }
  Record(path, list, false);
  return true;
}

bool GrantAccess(HANDLE object, const std::wstring& path, const AccessEntry& entry) {
  // The write carries the entry to everything in the folder in one system call, which no stop
  // request can cut short: a worker asked to stop does not begin it.
  if (ThreadStopRequested()) {
    LogWarn(kStoppedLine);
    return false;
  }
  PACL current = nullptr;  // points into the descriptor
  PSECURITY_DESCRIPTOR rawDescriptor = nullptr;
  DWORD error = GetSecurityInfo(object, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &current, nullptr,
                                &rawDescriptor);
  if (error != ERROR_SUCCESS) {
    LogError("[GrantAccess] cannot read the access list of %s: error %lu", WideToUtf8(path).c_str(),
             static_cast<unsigned long>(error));
    return false;
  }
  const LocalMemory<void> descriptor(rawDescriptor);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  const bool isProtected =
      GetSecurityDescriptorControl(rawDescriptor, &control, &revision) && (control & SE_DACL_PROTECTED) != 0;

  DWORD sidSize = SECURITY_MAX_SID_SIZE;
  BYTE sid[SECURITY_MAX_SID_SIZE];
  if (!CreateWellKnownSid(SidTypeOf(entry.trustee), nullptr, sid, &sidSize)) return false;
  EXPLICIT_ACCESSW grant{};
  grant.grfAccessPermissions = entry.mask;
  // Replaces the trustee's explicit entries, so an earlier release's full control goes.
  grant.grfAccessMode = SET_ACCESS;
  grant.grfInheritance = entry.inheritance;
  BuildTrusteeWithSidW(&grant.Trustee, sid);
  grant.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  PACL rawMerged = nullptr;
  if (SetEntriesInAclW(1, &grant, current, &rawMerged) != ERROR_SUCCESS) {
    LogError("[GrantAccess] cannot merge the entry into the access list of %s", WideToUtf8(path).c_str());
    return false;
  }
  const LocalMemory<ACL> merged(rawMerged);
  const SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | (isProtected ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                             : UNPROTECTED_DACL_SECURITY_INFORMATION);
  error = SetSecurityInfo(object, SE_FILE_OBJECT, what, nullptr, nullptr, merged.get(), nullptr);
  if (error != ERROR_SUCCESS) {
    LogError("[GrantAccess] %s: error %lu", WideToUtf8(path).c_str(), static_cast<unsigned long>(error));
    return false;
  }
  Record(path, AccessList{false, {entry}}, true);
  return true;
}

std::optional<std::wstring> ReadFolderAccessSddl(HANDLE folder) {
  PSECURITY_DESCRIPTOR rawDescriptor = nullptr;
  const DWORD error = GetSecurityInfo(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                      nullptr, &rawDescriptor);
  if (error != ERROR_SUCCESS) {
    LogError(kReadSddlFailedLine, "GetSecurityInfo", static_cast<unsigned long>(error));
    return std::nullopt;
  }
  const LocalMemory<void> descriptor(rawDescriptor);
  wchar_t* rawText = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(rawDescriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                            &rawText, nullptr)) {
    LogError(kReadSddlFailedLine, "ConvertSecurityDescriptorToStringSecurityDescriptor",
             static_cast<unsigned long>(GetLastError()));
    return std::nullopt;
  }
  const LocalMemory<wchar_t> text(rawText);
  return std::wstring(rawText);
}

bool RestoreFolderAccessSddl(const std::wstring& path, const std::wstring& sddl) {
  const std::string pathText = WideToUtf8(path);
  PSECURITY_DESCRIPTOR rawDescriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &rawDescriptor, nullptr)) {
    LogError(kRestoreSddlFailedLine, pathText.c_str(), "ConvertStringSecurityDescriptorToSecurityDescriptor",
             static_cast<unsigned long>(GetLastError()));
    return false;
  }
  const LocalMemory<void> descriptor(rawDescriptor);
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL acl = nullptr;  // points into the descriptor; null for a list that allows everything
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorDacl(rawDescriptor, &present, &acl, &defaulted) || !present ||
      !GetSecurityDescriptorControl(rawDescriptor, &control, &revision)) {
    LogError(kRestoreSddlNoListLine, pathText.c_str());
    return false;
  }
  const NoFollowHandle folder = OpenFolderNoFollow(path, READ_CONTROL | WRITE_DAC);
  if (!folder.valid()) {
    LogError(kRestoreSddlRefusedLine, pathText.c_str(), NoFollowRefusalText(folder.refusal),
             static_cast<unsigned long>(folder.error));
    return false;
  }
  const SECURITY_INFORMATION what =
      DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                       : UNPROTECTED_DACL_SECURITY_INFORMATION);
  const DWORD error = SetSecurityInfo(folder.handle.get(), SE_FILE_OBJECT, what, nullptr, nullptr, acl, nullptr);
  if (error != ERROR_SUCCESS) {
    LogError(kRestoreSddlFailedLine, pathText.c_str(), "SetSecurityInfo", static_cast<unsigned long>(error));
    return false;
  }
  return true;
}

void SetAccessListRecorder(AccessListRecorder recorder) {
  Recorder& holder = TheRecorder();
  std::lock_guard<std::mutex> guard(holder.lock);
  holder.recorder = std::move(recorder);
}
