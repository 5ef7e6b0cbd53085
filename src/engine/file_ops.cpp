// File and folder operations of the task engine: deletion with the folders a clean-up keeps,
// creation, copy, move and existence tests.
#include "engine/file_ops.h"

#include <windows.h>

#include <vector>

#include "engine/install_journal.h"
#include "engine/operation_stop.h"
#include "engine/shortcut_ops.h"
#include "log/log.h"
#include "util/file_utils.h"
#include "util/path_rules.h"
#include "util/string_utils.h"
#include "util/thread_stop.h"

namespace {

constexpr wchar_t kProjectFolder[] = L"Project";
constexpr wchar_t kPythonFolder[] = L"Python";
constexpr wchar_t kKeptPythonFolder[] = L"zorvlib_xxx";
constexpr wchar_t kOldProductMark[] = L"KXRPA";
constexpr wchar_t kAsideSuffix[] = L".deletefile";

// Refuses a path that would not stay inside the folder the caller means; logs the refusal.
bool CheckAbsolute(const char* operation, const std::wstring& path) {
  if (IsAbsolutePathW(path)) return true;
  LogError("[CPubInst::%s] refused, not an absolute path:%s", operation, WideToUtf8(path).c_str());
  return false;
}

// The normalised folder a deletion may work on, or "" (logged) when the folder is refused: not
// absolute, or a drive or share root or a system folder once "." and ".." are resolved.
std::wstring CheckDeletable(const char* operation, const std::wstring& folder) {
  if (!CheckAbsolute(operation, folder)) return {};
  std::wstring target = FolderPathForDeletion(folder);
  if (target.empty()) {
    LogError("[CPubInst::%s] refused, a drive root or system folder:%s", operation, WideToUtf8(folder).c_str());
  }
  return target;
}

bool IsFolder(const FolderEntry& entry) { return (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
bool IsLink(const FolderEntry& entry) { return IsReparsePointAttributes(entry.attributes); }

// The deletions below go into the install's backup while a journal is kept on this thread (a
// rename, undone by a rollback), and are deletions otherwise.
void ClearAndDeleteFile(const std::wstring& path) {
  if (JournalMoveAside(path)) return;
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::DeleteFileW(path.c_str());
}

bool RemoveTree(const std::wstring& path) { return JournalMoveAside(path) || DeleteDirectoryTreeW(path); }

void RemoveLink(const FolderEntry& entry) {
  if (!JournalMoveAside(entry.path)) RemoveLinkW(entry.path, entry.attributes);
}

// How a folder walk ended.
enum class WalkEnd { kDone, kNotListed, kStopped };

// The operation's result for how its walk ended: true only when it was done.
bool WalkResult(const char* operation, WalkEnd end) {
  if (end == WalkEnd::kStopped) LogOperationStopped(operation);
  return end == WalkEnd::kDone;
}

// DoClearInstPath on target, already checked; folder is the path as the caller gave it, which
// decides what is kept.
WalkEnd ClearInstallFolder(const std::wstring& folder, const std::wstring& target) {
  // Taken in full before anything is changed: a walk that deletes while the search runs could
  // meet the new names again.
  std::vector<FolderEntry> entries;
  if (!ListFolderW(target, entries)) return WalkEnd::kNotListed;
  for (const FolderEntry& entry : entries) {
    if (ThreadStopRequested()) return WalkEnd::kStopped;
    if (IsFolder(entry)) {
      LogNotice("[CPubInst][DoClearInstPath]:%s", WideToUtf8(entry.path).c_str());
      if (!KeepsInstallSubfolder(folder, entry.name) && !RemoveTree(entry.path)) return WalkEnd::kStopped;
    } else if (IsLink(entry)) {
      // A file link's attributes could belong to its target outside the folder.
      RemoveLink(entry);
    } else {
      ClearAndDeleteFile(entry.path);
    }
  }
  // Asking for a start-menu folder creates it when missing; an empty answer (no shell folder) must
  // not become a path at the drive's root.
  for (const std::wstring& startMenu : {CShortcutOps::GetStartMenuFolder(), CShortcutOps::GetOldStartMenuFolder()}) {
    if (IsAbsolutePathW(startMenu) && !RemoveTree(startMenu)) return WalkEnd::kStopped;
  }
  return WalkEnd::kDone;
}

// DoDeletePythonPath's walk below a folder already checked, without checking each level again.
WalkEnd ClearPythonTree(const std::wstring& folder) {
  std::vector<FolderEntry> entries;
  if (!ListFolderW(folder, entries)) return WalkEnd::kNotListed;
  for (const FolderEntry& entry : entries) {
    if (ThreadStopRequested()) return WalkEnd::kStopped;
    if (IsLink(entry)) {
      // Following a folder link would empty whatever it points at, outside this tree.
      RemoveLink(entry);
    } else if (IsFolder(entry)) {
      if (KeepsPythonSubfolder(entry.name)) {
        LogNotice("[CPubInst][DoDeletePythonPath]:Python folder not delete %s", WideToUtf8(entry.path).c_str());
      } else if (ClearPythonTree(entry.path) == WalkEnd::kStopped) {
        return WalkEnd::kStopped;
      }
    } else {
      CFileOps::DeleteFileByRename(entry.path);
      ClearAndDeleteFile(entry.path);
    }
  }
  // Fails, as intended, while a kept folder is still inside.
  JournalFolderRemoval(folder);
  ::RemoveDirectoryW(folder.c_str());
  return WalkEnd::kDone;
}

}  // namespace

bool KeepsInstallSubfolder(const std::wstring& installFolder, const std::wstring& subfolderName) {
  if (installFolder.find(kOldProductMark) != std::wstring::npos) return false;
  return EqualsIgnoreCaseW(subfolderName, kProjectFolder) || EqualsIgnoreCaseW(subfolderName, kPythonFolder);
}

bool KeepsPythonSubfolder(const std::wstring& subfolderName) {
  return EqualsIgnoreCaseW(subfolderName, kKeptPythonFolder);
}

std::wstring DeleteAsidePath(const std::wstring& path) { return path + kAsideSuffix; }

bool CFileOps::DoDelFile(const std::wstring& path) {
  if (!CheckAbsolute("DoDelFile", path)) return false;
  if (!FileExistsW(path)) return true;
  if (JournalMoveAside(path) || ::DeleteFileW(path.c_str())) return true;
  LogError("DoDelFile failed,%s.", WideToUtf8(path).c_str());
  return false;
}

bool CFileOps::DoDelPath(const std::wstring& folder) {
  const std::wstring target = CheckDeletable("DoDelPath", folder);
  if (target.empty()) return false;
  // Whether the folder could be listed does not matter: the tree deletion takes what is there.
  const bool done = ClearInstallFolder(target, target) != WalkEnd::kStopped && RemoveTree(target);
  if (!done) LogOperationStopped("DoDelPath");
  return done;
}

bool CFileOps::DoClearInstPath(const std::wstring& folder) {
  const std::wstring target = CheckDeletable("DoClearInstPath", folder);
  if (target.empty()) return false;
  return WalkResult("DoClearInstPath", ClearInstallFolder(folder, target));
}

bool CFileOps::DoDeletePythonPath(const std::wstring& folder) {
  const std::wstring target = CheckDeletable("DoDeletePythonPath", folder);
  if (target.empty()) return false;
  return WalkResult("DoDeletePythonPath", ClearPythonTree(target));
}

void CFileOps::DeleteFileByRename(const std::wstring& path) {
  if (!CheckAbsolute("DeleteFileByRename", path)) return;
  if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  if (JournalMoveAside(path)) return;
  const std::wstring aside = DeleteAsidePath(path);
  ::DeleteFileW(aside.c_str());
  ::MoveFileW(path.c_str(), aside.c_str());
  ::DeleteFileW(aside.c_str());
  ::DeleteFileW(path.c_str());
}

bool CFileOps::DoCreatePath(const std::wstring& folder) {
  if (!CheckAbsolute("DoCreatePath", folder)) return false;
  return CreateDirectoryTree(folder.c_str());
}

bool CFileOps::DoFileCopy(const std::wstring& src, const std::wstring& dst) {
  if (src.empty() || dst.empty()) return false;
  if (!CheckAbsolute("DoFileCopy", src) || !CheckAbsolute("DoFileCopy", dst)) return false;
  if (!FileExistsW(src)) return false;
  return ::CopyFileW(src.c_str(), dst.c_str(), FALSE) != FALSE;
}

bool CFileOps::DoFileRename(const std::wstring& path, const std::wstring& newPath) {
  if (!CheckAbsolute("DoFileRename", path) || !CheckAbsolute("DoFileRename", newPath)) return false;
  return ::MoveFileW(path.c_str(), newPath.c_str()) != FALSE;
}

bool CFileOps::DoFileExist(const std::wstring& path) { return FileExistsW(path); }

bool CFileOps::DoPathExist(const std::wstring& folder) { return IsDirectoryW(folder.c_str()); }
