// File and folder operations of the task engine: deletion with the folders a clean-up keeps,
// creation, copy, move and existence tests.
#pragma once

#include <string>

// Whether a clean-up of installFolder keeps its subfolder named subfolderName: "Project" and
// "Python" (any case) are kept, unless installFolder contains "KXRPA" (exact case), the older
// product line whose folders are removed completely.
bool KeepsInstallSubfolder(const std::wstring& installFolder, const std::wstring& subfolderName);

// Whether a Python folder clean-up keeps a subfolder of this name ("zorvlib_xxx", any case).
bool KeepsPythonSubfolder(const std::wstring& subfolderName);

// The name a file in use is moved to before it is deleted.
std::wstring DeleteAsidePath(const std::wstring& path);

// The file and folder operations the task lists and the install workflow run (gathered into
// CPubInst). Every operation that changes the disk refuses a path that is not absolute
// (IsAbsolutePathW) without touching anything and logs that at ERROR. The folder deletions
// (DoDelPath, DoClearInstPath, DoDeletePythonPath) also refuse, the same way, a folder that after
// normalisation is a drive or share root or a system folder (FolderPathForDeletion). They give up
// between two entries when their worker is asked to stop (ThreadStopRequested), leaving the rest,
// and then return false with a WARN line "[CPubInst::<operation>] stopped".
class CFileOps {
 public:
  // Deletes one file. True when it is gone or was never there (a folder path is not touched);
  // false, with an ERROR line, when the deletion fails or the path is not absolute.
  static bool DoDelFile(const std::wstring& path);

  // Removes the folder with everything in it, after DoClearInstPath on it (so the product's
  // start-menu folders go too). True, except false for a refused path or a stop request.
  static bool DoDelPath(const std::wstring& folder);

  // Empties an installation folder but keeps its "Project" and "Python" subfolders (see
  // KeepsInstallSubfolder), then removes the product's start-menu folders. Single failures are
  // passed over. False, with nothing deleted, when the folder cannot be listed or is refused;
  // false on a stop request.
  static bool DoClearInstPath(const std::wstring& folder);

  // Empties a Python folder tree but keeps every subfolder named "zorvlib_xxx" at any depth, with
  // its content and the folders above it; folders left empty are removed. A folder link inside is
  // removed as a link, never followed. False when the folder cannot be listed or is refused or on a
  // stop request; true otherwise.
  static bool DoDeletePythonPath(const std::wstring& folder);

  // Deletes a file that may be in use: moves it to DeleteAsidePath(path) first (removing a
  // leftover aside file), then deletes both names. Best effort, nothing reported: a file held
  // open without delete sharing stays where it is.
  static void DeleteFileByRename(const std::wstring& path);

  // Creates the folder and its missing parents. True when the folder exists at the end; false
  // when a level is malformed or unreachable (missing drive) or the path is not absolute.
  static bool DoCreatePath(const std::wstring& folder);

  // Copies an existing file over dst. False for an empty path, a missing source, a path that is
  // not absolute or a failing copy.
  static bool DoFileCopy(const std::wstring& src, const std::wstring& dst);

  // Moves a file to newPath (never over an existing file, never delayed). False when the move
  // fails or a path is not absolute.
  static bool DoFileRename(const std::wstring& path, const std::wstring& newPath);

  // Whether the path exists and is not a folder.
  static bool DoFileExist(const std::wstring& path);
  // Whether the path exists and is a folder.
  static bool DoPathExist(const std::wstring& folder);
};
