// Access to the install folder: the grant that lets every local user work in it.
#pragma once

#include <windows.h>
#include <accctrl.h>

#include <string>

// The well-known group that a trustee name stands for, where the name is one of the built-in
// English names the installer passes: "Users" is the local Users group (S-1-5-32-545), whose own
// name is translated on a Windows in another language. Nothing for any other name.
bool WellKnownGroupOf(const std::wstring& trusteeName, WELL_KNOWN_SID_TYPE& group);

// A copy of the access list current (null: an empty list) with an entry merged in that grants the
// trustee full access, inherited by sub-folders and files; a built-in group (WellKnownGroupOf) is
// named by its SID. Null when the trustee is unknown or the list cannot be built; free the result
// with LocalFree.
PACL MergeFullAccessEntry(PACL current, const std::wstring& trusteeName);

// Adds an entry granting the trustee full access to objectPath, inherited by its sub-folders and
// files, to the object's access list. The trustee is named by trusteeName; a built-in group
// (WellKnownGroupOf) is named by its SID, so the grant works whatever language Windows speaks.
// True only when reading, merging and writing the list all succeed. False, with a WARN line and
// nothing written, when the calling worker has been asked to stop (ThreadStopRequested).
bool GrantFullAccess(const std::wstring& objectPath, const std::wstring& trusteeName);
