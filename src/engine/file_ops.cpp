// File and folder operations of the task engine: deletion with the folders a clean-up keeps,
// creation, copy, move and existence tests.
#include "engine/file_ops.h"

#include <windows.h>

#include <vector>

#include "engine/shortcut_ops.h"
#include "log/log.h"
#include "util/file_utils.h"
#include "util/string_utils.h"

namespace {

constexpr wchar_t kProjectFolder[] = L"Project";
constexpr wchar_t kPythonFolder[] = L"Python";
constexpr wchar_t kKeptPythonFolder[] = L"zorvlib_xxx";
constexpr wchar_t kOldProductMark[] = L"KXRPA";
constexpr wchar_t kAsideSuffix[] = L".deletefile";

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

// Refuses a path that would not stay inside the folder the caller means; logs the refusal.
bool CheckAbsolute(const char* operation, const std::wstring& path) {
  if (IsAbsolutePathW(path)) return true;
  LogError("[CPubInst::%s] refused, not an absolute path:%s", operation, WideToUtf8(path).c_str());
  return false;
}

struct Entry {
  std::wstring path;
  std::wstring name;
  DWORD attributes;
};

// The entries of a folder, taken in full before anything is changed: a walk that deletes or moves
// aside while the search runs could meet the new names again. False when it cannot be listed.
bool ListFolder(const std::wstring& folder, std::vector<Entry>& entries) {
  entries.clear();
  if (!IsDirectoryW(folder.c_str())) return false;
  FolderListerPtr lister = FindFirstEntry(WideToUtf8(folder).c_str(), "*");
  if (!lister) return true;  // an empty folder
  do {
    Entry entry;
    entry.path = Utf8ToWide(FinderEntryPath(lister.get()));
    entry.name = GetFileNamePartW(entry.path.c_str());
    entry.attributes = ::GetFileAttributesW(entry.path.c_str());
    if (entry.attributes == INVALID_FILE_ATTRIBUTES) {
      entry.attributes = FinderIsDirectory(lister.get()) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    }
    entries.push_back(std::move(entry));
  } while (FinderNext(lister.get()));
  return true;
}

bool IsFolder(const Entry& entry) { return (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
bool IsLink(const Entry& entry) { return (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

void ClearAndDeleteFile(const std::wstring& path) {
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::DeleteFileW(path.c_str());
}

}  // namespace

bool IsAbsolutePathW(const std::wstring& path) {
  if (path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
      path[1] == L':' && IsSeparator(path[2])) {
    return true;
  }
  // "\\server\share": both names present.
  if (path.size() < 5 || !IsSeparator(path[0]) || !IsSeparator(path[1])) return false;
  const size_t serverEnd = path.find_first_of(L"\\/", 2);
  if (serverEnd == std::wstring::npos || serverEnd == 2) return false;
  const size_t shareEnd = path.find_first_of(L"\\/", serverEnd + 1);
  return (shareEnd == std::wstring::npos ? path.size() : shareEnd) > serverEnd + 1;
}

bool KeepsInstallSubfolder(const std::wstring& installFolder, const std::wstring& subfolderName) {
  if (installFolder.find(kOldProductMark) != std::wstring::npos) return false;
  return EqualsNoCase(subfolderName, kProjectFolder) || EqualsNoCase(subfolderName, kPythonFolder);
}

bool KeepsPythonSubfolder(const std::wstring& subfolderName) { return EqualsNoCase(subfolderName, kKeptPythonFolder); }

std::wstring DeleteAsidePath(const std::wstring& path) { return path + kAsideSuffix; }

bool CFileOps::DoDelFile(const std::wstring& path) {
  if (!CheckAbsolute("DoDelFile", path)) return false;
  if (!FileExistsW(path)) return true;
  if (::DeleteFileW(path.c_str())) return true;
  LogError("DoDelFile failed,%s.", WideToUtf8(path).c_str());
  return false;
}

bool CFileOps::DoDelPath(const std::wstring& folder) {
  if (!CheckAbsolute("DoDelPath", folder)) return false;
  DoClearInstPath(folder);
  DeleteDirectoryTreeW(folder);
  return true;
}

bool CFileOps::DoClearInstPath(const std::wstring& folder) {
  if (!CheckAbsolute("DoClearInstPath", folder)) return false;
  std::vector<Entry> entries;
  if (!ListFolder(folder, entries)) return false;
  for (const Entry& entry : entries) {
    if (IsFolder(entry)) {
      LogNotice("[CPubInst][DoClearInstPath]:%s", WideToUtf8(entry.path).c_str());
      if (!KeepsInstallSubfolder(folder, entry.name)) DeleteDirectoryTreeW(entry.path);
    } else if (IsLink(entry)) {
      // A file link's attributes could belong to its target outside the folder.
      ::DeleteFileW(entry.path.c_str());
    } else {
      ClearAndDeleteFile(entry.path);
    }
  }
  // Asking for a start-menu folder creates it when missing; an empty answer (no shell folder) must
  // not become a path at the drive's root.
  for (const std::wstring& startMenu : {CShortcutOps::GetStartMenuFolder(), CShortcutOps::GetOldStartMenuFolder()}) {
    if (IsAbsolutePathW(startMenu)) DeleteDirectoryTreeW(startMenu);
  }
  return true;
}

bool CFileOps::DoDeletePythonPath(const std::wstring& folder) {
  if (!CheckAbsolute("DoDeletePythonPath", folder)) return false;
  std::vector<Entry> entries;
  if (!ListFolder(folder, entries)) return false;
  for (const Entry& entry : entries) {
    if (IsLink(entry)) {
      // Following a folder link would empty whatever it points at, outside this tree.
      if (IsFolder(entry)) {
        ::RemoveDirectoryW(entry.path.c_str());
      } else {
        ::DeleteFileW(entry.path.c_str());
      }
    } else if (IsFolder(entry)) {
      if (KeepsPythonSubfolder(entry.name)) {
        LogNotice("[CPubInst][DoDeletePythonPath]:Python folder not delete %s", WideToUtf8(entry.path).c_str());
      } else {
        DoDeletePythonPath(entry.path);
      }
    } else {
      DeleteFileByRename(entry.path);
      ClearAndDeleteFile(entry.path);
    }
  }
  // Fails, as intended, while a kept folder is still inside.
  ::RemoveDirectoryW(folder.c_str());
  return true;
}

void CFileOps::DeleteFileByRename(const std::wstring& path) {
  if (!CheckAbsolute("DeleteFileByRename", path)) return;
  if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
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
