// Paths, existence tests, folder creation, listing and deletion, and whole-file reading and appending.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "util/path_rules.h"

// Paths arrive as UTF-8 (from task files) or UTF-16 (from the window and the registry); both "\"
// and "/" separate on input. None of these functions throws or logs: failure is in the result.

// Full path of the running program file; empty on failure.
std::wstring GetModulePathW();
// Folder of the running program, ending with exactly one backslash; empty on failure.
std::wstring GetModuleFolderW();

// Full path of a UTF-8 path, in UTF-8; empty for a null or empty path or on failure.
std::string GetFullPathUtf8(const char* path);
// The full path cut after its last separator (the folder, with a trailing backslash); empty on failure.
std::wstring GetDirectoryPartW(const wchar_t* path);
// The file-name part of the full path; empty for a null or empty path, a path ending in a
// separator, or on failure.
std::wstring GetFileNamePartW(const wchar_t* path);
std::string GetFileNamePartUtf8(const char* path);

// Copy ending with exactly one backslash: a final "/" or "\" becomes "\", otherwise "\" is
// appended (so "" gives "\"). Null gives "".
std::string EnsureTrailingBackslashA(const char* path);
std::wstring EnsureTrailingBackslashW(const wchar_t* path);

// True when the path names an existing entry that is not a folder; false for null or empty.
bool FileExistsW(const wchar_t* path);
bool FileExistsW(const std::wstring& path);
bool FileExistsUtf8(const char* path);

// True when the path, with or without a trailing separator, names an existing folder.
bool IsDirectoryW(const wchar_t* path);
bool IsDirectoryUtf8(const char* path);

// Creates the folder and every missing parent; true when the folder exists afterwards. Stops with
// false as soon as a level is malformed or unreachable (missing drive). A path beginning with a
// separator keeps its root: "\a\b" is created below the current drive's root, and in
// "\\server\share\a" the server and share are never created, only the folders below them.
bool CreateDirectoryTree(const wchar_t* path);

// Clears the file's attributes and deletes it; true on success and for a null or empty path.
bool DeleteFileUtf8(const char* path);
// True when there is no such file or it was deleted (attributes are left alone, so a read-only
// file gives false).
bool DeleteFileIfExists(const std::wstring& path);

// The full path of path with "." and ".." resolved, "/" turned into "\" and short (8.3) names of
// existing levels expanded; "" when it cannot be formed. A trailing separator is kept.
std::wstring GetNormalizedPathW(const std::wstring& path);

// The system folders of this machine that no deletion may take (see IsProtectedFromDeletion):
// the Windows and system folders, the Program Files folders, ProgramData, the Users folder and
// every user profile the system knows. A folder the system cannot name is left out.
ProtectedFolders GetProtectedFolders();

// The normalised path at which a whole-folder deletion may start, or "" when path is refused: it
// cannot be normalised, or it is a drive or share root or a protected system folder.
std::wstring FolderPathForDeletion(const std::wstring& path);

// True for attributes of a junction or a file or folder link (reparse point).
bool IsReparsePointAttributes(DWORD attributes);
// True for attributes of a folder that is no link: one a walk may go into.
bool IsPlainFolderAttributes(DWORD attributes);
// Removes a junction, folder link or file link itself, never its target; true on success.
bool RemoveLinkW(const std::wstring& path, DWORD attributes);

// One entry of a folder listing.
struct FolderEntry {
  std::wstring path;  // the listed folder's full path, a backslash and the name
  std::wstring name;
  DWORD attributes = 0;
};
// Lists every entry of folder but "." and "..", in the order the system gives, into entries. True
// when the whole listing was read ("no entries" included); false, with entries empty, when the
// folder does not exist or cannot be listed (access denied, sharing violation, a failing read).
bool ListFolderW(const std::wstring& folder, std::vector<FolderEntry>& entries);

// Deletes a folder with everything in it, read-only and hidden entries included, or a single file.
// A junction or folder link inside is removed as a link and never followed, so nothing outside the
// tree is touched. A path that FolderPathForDeletion refuses (a volume root, a system folder) is
// left alone. Best effort: what cannot be deleted stays, and is not reported. A worker asked to stop
// (ThreadStopRequested) gives up between two entries, leaving the rest; only then is the result
// false.
bool DeleteDirectoryTreeUtf8(const char* path);
bool DeleteDirectoryTreeW(const wchar_t* path);
bool DeleteDirectoryTreeW(const std::wstring& path);

// A running listing of one folder; it never stands on "." or "..".
struct FolderLister;
struct FolderListerCloser {
  void operator()(FolderLister* lister) const;
};
using FolderListerPtr = std::unique_ptr<FolderLister, FolderListerCloser>;

// Starts listing the entries of folder that match pattern (for example "*"); the lister stands on
// the first entry. Null for null or empty arguments, a folder whose full path cannot be formed, a
// failed search, or a folder without entries.
FolderListerPtr FindFirstEntry(const char* folder, const char* pattern);
// Whether the current entry is a folder; false for null.
bool FinderIsDirectory(const FolderLister* lister);
// The listed folder's full path, a backslash and the current entry's name, in UTF-8; "" for null.
std::string FinderEntryPath(const FolderLister* lister);
// Moves to the next entry; false at the end, on failure or for null.
bool FinderNext(FolderLister* lister);
// Ends the search and frees the lister (as letting it go out of scope does); null is allowed.
void CloseFinder(FolderListerPtr lister);

// Reads the whole file as bytes into content and returns their count. A missing file is created
// empty (the file is opened for appending); a file that cannot be opened gives 0 and "".
size_t ReadWholeFile(const std::wstring& path, std::string& content);
// Appends text in text mode (each "\n" written as "\r\n"), creating the file when missing. Returns
// the number of bytes of text written: its length on success, less when the file cannot be opened
// (0) or the write fails.
size_t AppendToFile(const std::wstring& path, const std::string& text);
// Writes content as the whole of a new file at path (replacing any) and flushes it to the disk.
// False, with the system's error as the last error, when it cannot be created, written or flushed.
bool WriteWholeFile(const std::wstring& path, const std::string& content);
