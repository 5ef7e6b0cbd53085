// Folder access and INI values written by the install.
#include "telemetry/machine_settings.h"

#include <windows.h>
#include <aclapi.h>

#include <memory>

namespace {

// Adds an access entry to a file or folder and writes single INI values, both reported as plain
// success or failure. GrantFullAccess reads the current access list, merges one entry into it and
// writes the result back, and this deleter frees the memory Windows allocates on the way.
struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};
template <typename T>
using LocalMemory = std::unique_ptr<T, LocalFreeDeleter>;

}  // namespace

bool GrantFullAccess(const std::wstring& objectPath, const std::wstring& trusteeName) {
  PACL currentList = nullptr;  // points into the security descriptor
  PSECURITY_DESCRIPTOR rawDescriptor = nullptr;
  if (GetNamedSecurityInfoW(objectPath.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &currentList, nullptr, &rawDescriptor) != ERROR_SUCCESS) {
    return false;
  }
  // Owns the memory currentList points into, so it must live until the merge has read that list.
  LocalMemory<void> descriptor(rawDescriptor);

  EXPLICIT_ACCESSW entry{};
  entry.grfAccessPermissions = GENERIC_ALL;
  // GRANT_ACCESS adds to the rights the trustee already has, and the other entries stay.
  entry.grfAccessMode = GRANT_ACCESS;
  entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  std::wstring trustee = trusteeName;
  // Stores only the pointer to the name, so trustee must outlive SetEntriesInAclW.
  BuildTrusteeWithNameW(&entry.Trustee, trustee.data());

  PACL rawMerged = nullptr;
  if (SetEntriesInAclW(1, &entry, currentList, &rawMerged) != ERROR_SUCCESS) return false;
  LocalMemory<ACL> merged(rawMerged);
  std::wstring path = objectPath;
  return SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                               merged.get(), nullptr) == ERROR_SUCCESS;
}

bool WriteIniString(const std::wstring& section, const std::wstring& key, const std::wstring& value,
                    const std::wstring& filePath) {
  return WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), filePath.c_str()) != FALSE;
}
