// The access lists the installer sets on the install folder: the lists as plain values, what a
// member of Users may do under them (judged without the machine), and setting them through a
// handle that was checked first.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Who an entry of the installer's lists names (by well-known SID, whatever language Windows speaks).
enum class AccessTrustee { kAdministrators, kSystem, kUsers, kEveryone, kAuthenticatedUsers };

// Rights, as the file system's access bits.
inline constexpr ACCESS_MASK kFullControl = FILE_ALL_ACCESS;
// Read, write, execute and delete the object itself: no deletion of others' entries in a folder
// (FILE_DELETE_CHILD), no change of the access list or of the owner.
inline constexpr ACCESS_MASK kModifyAccess = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;
inline constexpr ACCESS_MASK kReadExecuteAccess = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
// Inherited by the folder's subfolders and files, and by theirs.
inline constexpr BYTE kInheritToAll = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

// One allowing entry: trustee, rights and inheritance flags (OBJECT_INHERIT_ACE, ...).
struct AccessEntry {
  AccessTrustee trustee = AccessTrustee::kUsers;
  ACCESS_MASK mask = 0;
  BYTE inheritance = 0;

  bool operator==(const AccessEntry&) const = default;
};

// An access list as the installer sets it on an object: its explicit entries, and whether it is
// protected from the entries the parent folder passes down.
struct AccessList {
  bool isProtected = false;
  std::vector<AccessEntry> entries;

  bool operator==(const AccessList&) const = default;
};

// The list of a folder the installer creates on the way to the install folder, and of a folder that
// holds a program a task list registers as a service or driver: protected; Administrators and
// SYSTEM full control, Users read and execute; all inherited below.
AccessList AdministeredFolderAccess();
// The entry that lets the machine's users work with the product's files: Users may modify,
// inherited below. It replaces any entry Users had on the folder (an earlier release's full control).
AccessEntry UsersModifyEntry();
// The list with entry put in place of every entry of the same trustee (how a grant lands).
AccessList WithEntry(AccessList list, const AccessEntry& entry);

// ---- judging a hierarchy of lists, without the machine ---------------------------------------

// The list an object ends with: its own explicit entries (none when own is null) and, unless they
// are protected, what the parent's final list passes down to an object of its kind.
AccessList FinalList(const AccessList& parentFinal, bool objectIsFolder, const AccessList* own);

// What a member of Users, and of no other group, may do with an object.
struct UsersRights {
  bool read = false;
  bool write = false;  // change a file's bytes; create files in a folder
  bool execute = false;
  bool remove = false;  // delete or rename it (its own DELETE, or FILE_DELETE_CHILD on its folder)
  bool changeAccess = false;
  bool takeOwnership = false;

  // Whether Users can put other bytes where the object is: write it, or remove it and make anew.
  bool replace() const { return write || remove; }
  bool operator==(const UsersRights&) const = default;
};

// The rights the final lists of an object and of its folder give a member of Users (entries for
// Users, Everyone and Authenticated Users count; inherit-only entries do not).
UsersRights RightsOfUsers(const AccessList& objectFinal, const AccessList& folderFinal);

// ---- the machine -------------------------------------------------------------------------------

// A security descriptor holding a list, for CreateDirectoryW's SECURITY_ATTRIBUTES.
class AccessDescriptor {
 public:
  // Empty (valid() false) when the list cannot be built.
  explicit AccessDescriptor(const AccessList& list);
  ~AccessDescriptor();
  AccessDescriptor(const AccessDescriptor&) = delete;
  AccessDescriptor& operator=(const AccessDescriptor&) = delete;

  bool valid() const { return m_acl != nullptr; }
  SECURITY_ATTRIBUTES* attributes() { return valid() ? &m_attributes : nullptr; }

 private:
  PACL m_acl = nullptr;
  SECURITY_DESCRIPTOR m_descriptor{};
  SECURITY_ATTRIBUTES m_attributes{};
};

// Creates one folder (its parent must exist) carrying AdministeredFolderAccess from its creation,
// so nothing can be put into it before its list is set. False with an ERROR line when it cannot
// be made, an existing folder of that name included.
bool CreateAdministeredFolder(const std::wstring& path);

// The system access list of the value; null when it cannot be built. Free with LocalFree.
PACL BuildAccessList(const std::vector<AccessEntry>& entries);

// Sets the list on the object behind handle (opened with WRITE_DAC and READ_CONTROL), which the
// system carries to what is below it. False with an ERROR line naming path when it fails.
bool SetAccessList(HANDLE object, const std::wstring& path, const AccessList& list);
// Puts entry in place of the trustee's entries in the object's current list, through handle.
// False with an ERROR line when reading or writing the list fails, and with a WARN line and
// nothing written when the calling worker has been asked to stop (ThreadStopRequested).
bool GrantAccess(HANDLE object, const std::wstring& path, const AccessEntry& entry);

// The access list of the folder behind handle (opened with READ_CONTROL), with its protection
// from inherited entries, as SDDL ("D:P(A;OICI;FA;;;BA)..."): what a rollback puts back with
// RestoreFolderAccessSddl. nullopt with an ERROR line when it cannot be read.
std::optional<std::wstring> ReadFolderAccessSddl(HANDLE folder);
// Opens path without following links (READ_CONTROL | WRITE_DAC) and sets through that handle the
// access list the SDDL holds, protected or not as it says. False with an ERROR line when the path
// is refused, the SDDL holds no access list or the system fails.
bool RestoreFolderAccessSddl(const std::wstring& path, const std::wstring& sddl);

// Hears every list the two functions above set, with the object's path and the list as set (for
// a grant: the entry alone, isProtected false). Nothing by default; for tests.
using AccessListRecorder = std::function<void(const std::wstring& path, const AccessList& list, bool isGrant)>;
void SetAccessListRecorder(AccessListRecorder recorder);
