// Opening paths without following links: how the elevated program opens anything a standard user
// of the machine may reach (a folder Users can write, a name planted before the install).
#pragma once

#include <windows.h>

#include <string>

#include "util/scoped_handle.h"

// Why a path was not taken.
enum class NoFollowRefusal {
  kNone,
  kOpenFailed,      // the system refused the open (error holds why)
  kReparsePoint,    // a symbolic link, a junction or another reparse point
  kNotRegularFile,  // a folder where a file was asked for, or a device
  kNotFolder,       // a file where a folder was asked for
  kSeveralLinks,    // a file with more than one name (a hard link to another file)
};

// The handle of a no-follow open, or why there is none.
struct NoFollowHandle {
  ScopedKernelHandle handle;
  NoFollowRefusal refusal = NoFollowRefusal::kOpenFailed;
  DWORD error = ERROR_SUCCESS;  // GetLastError of a refused open

  bool valid() const { return handle.valid(); }
};

// Opens path as CreateFileW(path, access, share, nullptr, disposition, flags) does, with
// FILE_FLAG_OPEN_REPARSE_POINT added so that a link is opened itself, and keeps the handle only
// when it names a regular file (no reparse point, not a folder) with exactly one link. A file the
// call itself created that turns out refused is not deleted (it is a name someone else made).
NoFollowHandle OpenRegularFileNoFollow(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                                       DWORD flags = FILE_ATTRIBUTE_NORMAL);

// Opens an existing folder for the access given (READ_CONTROL at least makes sense), without
// following a reparse point, and keeps the handle only when it is a folder and no reparse point.
NoFollowHandle OpenFolderNoFollow(const std::wstring& path, DWORD access,
                                  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);

// A short English text for a refusal, for log lines ("a reparse point", ...).
const char* NoFollowRefusalText(NoFollowRefusal refusal);
