// The install folder the elevated installer writes into: refused when a standard user could have
// made or linked it, created with an access list of its own, and granted through the handle that
// was checked.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "util/scoped_handle.h"

class TaskFile;

// Why an install folder may not be used.
enum class InstallFolderRefusal {
  kNone,
  kNotAbsolute,     // no full path can be formed, or it does not name its root
  kSystemFolder,    // a drive root, the Windows or a Program Files folder, ProgramData, a profile root
  kReparsePoint,    // a link or junction on the way
  kNotFolder,       // a file on the way
  kUntrustedOwner,  // the folder exists and is owned by someone other than the administrators
  kCannotOpen,      // a level exists and cannot be opened
  kCannotCreate,    // a missing level could not be made
};
// A short English text for the log.
const char* InstallFolderRefusalText(InstallFolderRefusal refusal);

// The levels of a full path from its root down ("D:\", "D:\a", "D:\a\b"); a share path starts at
// "\\server\share\". Empty for a path that does not name its root.
std::vector<std::wstring> PathLevels(const std::wstring& fullPath);

// Whether the owner (a SID in its text form) of an existing install folder is one only an
// administrator can be: Administrators, SYSTEM, TrustedInstaller, or one of extraTrusted.
bool IsTrustedFolderOwner(const std::wstring& ownerSid, const std::vector<std::wstring>& extraTrusted);
// The owner of the object behind handle (opened with READ_CONTROL) as SID text; "" when it cannot
// be read.
std::wstring OwnerSidOf(HANDLE object);
// The extra owners this build trusts (the build setting QOR_TRUSTED_FOLDER_OWNERS).
std::vector<std::wstring> BuildTrustedFolderOwners();

// The programs (paths below the install folder, each beginning with "\") that the file's "ins_task"
// and "end_task" lists register as services or drivers, resolved as the dispatcher resolves them.
std::vector<std::wstring> ServiceProgramPaths(const TaskFile& file, bool is64BitWindows);
// The folders (below the install folder, "" for the install folder itself) that must stay
// administered for those programs: each folder that holds one and each folder on the way to it,
// from the top down. A path with a ".." or "." level names nothing.
std::vector<std::wstring> AdministeredFolders(const std::vector<std::wstring>& programPaths);

// An install folder that passed its checks, held open for its access lists.
class InstallFolder {
 public:
  // Checks path before anything is written: a system folder, a reparse point at any existing level
  // below the drive root, a file on the way, or an existing level below the root (the install folder
  // or one above it, the system's own folders aside) whose owner is not trusted
  // (IsTrustedFolderOwner) refuse it. Then makes the missing levels, each with
  // AdministeredFolderAccess from its creation, and opens the folder without following links.
  // One ERROR line names the folder and why when it is refused.
  static InstallFolder Prepare(const std::wstring& path, const std::vector<std::wstring>& extraTrustedOwners);

  bool valid() const { return m_refusal == InstallFolderRefusal::kNone && m_handle.valid(); }
  InstallFolderRefusal refusal() const { return m_refusal; }
  const std::wstring& path() const { return m_path; }

  // Users' access, through handles checked as they are opened: Users may modify everything below
  // the folder (the grant, through the folder's own handle), except that the folders
  // AdministeredFolders names get AdministeredFolderAccess afterwards, and their other
  // subfolders Users' modify right back. A missing folder is passed over; a link is never
  // followed. False when any list could not be set (each failure logs its line).
  bool GrantUsersAccess(const std::vector<std::wstring>& programPaths) const;

 private:
  InstallFolderRefusal m_refusal = InstallFolderRefusal::kCannotOpen;
  std::wstring m_path;
  ScopedKernelHandle m_handle;
};
