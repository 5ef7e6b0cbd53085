// Access to the install folder: the grant that lets every local user work in it.
#include "engine/folder_access.h"

#include <aclapi.h>

#include <memory>

#include "log/log.h"
#include "util/string_utils.h"
#include "util/thread_stop.h"

namespace {

struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};
template <typename T>
using LocalMemory = std::unique_ptr<T, LocalFreeDeleter>;

constexpr wchar_t kUsersGroupName[] = L"Users";

}  // namespace

bool WellKnownGroupOf(const std::wstring& trusteeName, WELL_KNOWN_SID_TYPE& group) {
  if (!EqualsIgnoreCaseW(trusteeName, kUsersGroupName)) return false;
  group = WinBuiltinUsersSid;
  return true;
}

PACL MergeFullAccessEntry(PACL current, const std::wstring& trusteeName) {
  EXPLICIT_ACCESSW entry{};
  entry.grfAccessPermissions = GENERIC_ALL;
  entry.grfAccessMode = GRANT_ACCESS;
  entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  BYTE sid[SECURITY_MAX_SID_SIZE];
  std::wstring name = trusteeName;
  WELL_KNOWN_SID_TYPE group;
  if (WellKnownGroupOf(trusteeName, group)) {
    DWORD sidSize = sizeof sid;
    if (!CreateWellKnownSid(group, nullptr, sid, &sidSize)) return nullptr;
    BuildTrusteeWithSidW(&entry.Trustee, sid);
    entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  } else {
    BuildTrusteeWithNameW(&entry.Trustee, name.data());
  }
  PACL merged = nullptr;
  if (SetEntriesInAclW(1, &entry, current, &merged) != ERROR_SUCCESS) return nullptr;
  return merged;
}

bool GrantFullAccess(const std::wstring& objectPath, const std::wstring& trusteeName) {
  // The write below carries the entry to everything in the folder in one system call, which no
  // stop request can cut short: a worker asked to stop does not begin it.
  if (ThreadStopRequested()) {
    LogWarn("[GrantFullAccess] stopped");
    return false;
  }
  PACL currentList = nullptr;  // points into the security descriptor
  PSECURITY_DESCRIPTOR rawDescriptor = nullptr;
  if (GetNamedSecurityInfoW(objectPath.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &currentList, nullptr, &rawDescriptor) != ERROR_SUCCESS) {
    return false;
  }
  const LocalMemory<void> descriptor(rawDescriptor);
  const LocalMemory<ACL> merged(MergeFullAccessEntry(currentList, trusteeName));
  if (!merged) return false;
  std::wstring path = objectPath;
  return SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, merged.get(),
                               nullptr) == ERROR_SUCCESS;
}
