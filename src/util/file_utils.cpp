// Paths, existence tests, folder creation, listing and deletion, and whole-file reading and appending.
#include "util/file_utils.h"

#include <windows.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "util/scoped_handle.h"
#include "util/string_utils.h"

namespace {

// Full paths are formed in buffers of this many characters; the module path and the folder part
// in one less.
constexpr DWORD kFullPathChars = 2048;
constexpr DWORD kModulePathChars = kFullPathChars - 1;
constexpr wchar_t kSeparators[] = L"\\/";

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsNullOrEmpty(const wchar_t* text) { return text == nullptr || *text == L'\0'; }
bool IsNullOrEmpty(const char* text) { return text == nullptr || *text == '\0'; }

// The full path, or "" when it cannot be formed or does not fit the buffer (a cut path would
// name something else).
std::wstring FullPath(const wchar_t* path, DWORD bufferChars) {
  if (IsNullOrEmpty(path)) return {};
  std::wstring buffer(bufferChars, L'\0');
  const DWORD length = GetFullPathNameW(path, bufferChars, buffer.data(), nullptr);
  if (length == 0 || length >= bufferChars) return {};
  buffer.resize(length);
  return buffer;
}

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using ScopedFile = std::unique_ptr<FILE, FileCloser>;

// Creation failures that mean the path cannot lead anywhere. Wine answers a missing drive with
// ERROR_FILE_NOT_FOUND below its root, so that counts too.
bool IsUnreachable(DWORD error) {
  return error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME || error == ERROR_FILE_NOT_FOUND;
}

// The part of a path beginning with a separator that must be kept rather than created: "\" for a
// path rooted on the current drive, "\\server\share\" for a network path; pieces loses the server
// and share. A drive or relative path has no such part. The root keeps backslashes because Wine
// reads a path that begins with "/" as a Unix path.
std::wstring TakeRoot(const wchar_t* path, std::vector<std::wstring>& pieces) {
  if (!IsSeparator(path[0])) return {};
  if (!IsSeparator(path[1])) return L"\\";
  if (pieces.size() < 2) {
    pieces.clear();
    return {};
  }
  std::wstring root = L"\\\\" + pieces[0] + L"\\" + pieces[1] + L"\\";
  pieces.erase(pieces.begin(), pieces.begin() + 2);
  return root;
}

bool IsDotEntry(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// Removes a junction, folder link or file link itself. Its attributes are left alone: changing
// them could reach the target, which lies outside the tree being deleted.
void RemoveLink(const std::wstring& path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    RemoveDirectoryW(path.c_str());
  } else {
    DeleteFileW(path.c_str());
  }
}

bool IsLink(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

struct FolderLister {
  std::string baseFolder;
  ScopedFindHandle search;
  WIN32_FIND_DATAW entry{};
};

std::wstring GetModulePathW() {
  std::wstring buffer(kModulePathChars, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), kModulePathChars);
  // A length equal to the buffer means the path was cut.
  if (length == 0 || length >= kModulePathChars) return {};
  buffer.resize(length);
  return buffer;
}

std::wstring GetModuleFolderW() {
  const std::wstring folder = GetDirectoryPartW(GetModulePathW().c_str());
  // An empty folder must stay empty: a lone backslash would name the drive's root.
  if (folder.empty()) return {};
  return EnsureTrailingBackslashW(folder.c_str());
}

std::string GetFullPathUtf8(const char* path) {
  if (IsNullOrEmpty(path)) return {};
  return WideToUtf8(FullPath(Utf8ToWideZ(path).c_str(), kFullPathChars));
}

std::wstring GetDirectoryPartW(const wchar_t* path) {
  const std::wstring full = FullPath(path, kModulePathChars);
  const size_t last = full.find_last_of(kSeparators);
  if (last == std::wstring::npos) return {};
  return full.substr(0, last + 1);
}

std::wstring GetFileNamePartW(const wchar_t* path) {
  const std::wstring full = FullPath(path, kFullPathChars);
  const size_t last = full.find_last_of(kSeparators);
  if (last == std::wstring::npos) return {};
  return full.substr(last + 1);
}

std::string GetFileNamePartUtf8(const char* path) {
  if (IsNullOrEmpty(path)) return {};
  return WideToUtf8(GetFileNamePartW(Utf8ToWideZ(path).c_str()));
}

std::string EnsureTrailingBackslashA(const char* path) {
  if (path == nullptr) return {};
  std::string result(path);
  if (!result.empty() && (result.back() == '\\' || result.back() == '/')) result.pop_back();
  result.push_back('\\');
  return result;
}

std::wstring EnsureTrailingBackslashW(const wchar_t* path) {
  if (path == nullptr) return {};
  std::wstring result(path);
  if (!result.empty() && IsSeparator(result.back())) result.pop_back();
  result.push_back(L'\\');
  return result;
}

bool FileExistsW(const wchar_t* path) {
  if (IsNullOrEmpty(path)) return false;
  struct _stat64 status {};
  if (_wstat64(path, &status) != 0) return false;
  return (status.st_mode & _S_IFDIR) == 0;
}

bool FileExistsW(const std::wstring& path) { return FileExistsW(path.c_str()); }

bool FileExistsUtf8(const char* path) {
  if (IsNullOrEmpty(path)) return false;
  return FileExistsW(Utf8ToWideZ(path).c_str());
}

bool IsDirectoryW(const wchar_t* path) {
  if (IsNullOrEmpty(path)) return false;
  // "folder/." names the folder itself, whether or not the caller wrote a trailing separator.
  std::wstring self(path);
  if (!IsSeparator(self.back())) self.push_back(L'/');
  self.push_back(L'.');
  // Opening a folder without backup semantics is refused with ERROR_ACCESS_DENIED; only the two
  // answers that mean the path cannot exist settle the question here.
  ScopedKernelHandle probe(CreateFileW(self.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!probe) {
    const DWORD error = GetLastError();
    if (error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME) return false;
  }
  probe.reset();
  const DWORD attributes = GetFileAttributesW(self.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsDirectoryUtf8(const char* path) {
  if (IsNullOrEmpty(path)) return false;
  return IsDirectoryW(Utf8ToWideZ(path).c_str());
}

bool CreateDirectoryTree(const wchar_t* path) {
  if (IsNullOrEmpty(path)) return false;
  std::vector<std::wstring> pieces = SplitAnyW(path, kSeparators);
  std::wstring prefix = TakeRoot(path, pieces);
  for (const std::wstring& piece : pieces) {
    prefix += piece;
    prefix += L'/';
    // Existing levels and a refused drive root are expected on the way down.
    if (!CreateDirectoryW(prefix.c_str(), nullptr) && IsUnreachable(GetLastError())) return false;
  }
  return IsDirectoryW(path);
}

bool DeleteFileUtf8(const char* path) {
  if (IsNullOrEmpty(path)) return true;
  const std::wstring wide = Utf8ToWideZ(path);
  SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
  return DeleteFileW(wide.c_str()) != FALSE;
}

bool DeleteFileIfExists(const std::wstring& path) {
  if (!FileExistsW(path)) return true;
  return DeleteFileW(path.c_str()) != FALSE;
}

void DeleteDirectoryTreeUtf8(const char* path) {
  if (IsNullOrEmpty(path)) return;
  const std::wstring wide = Utf8ToWideZ(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (IsLink(attributes)) {
    RemoveLink(wide, attributes);
    return;
  }
  SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);

  FolderListerPtr lister = FindFirstEntry(path, "*");
  if (lister) {
    do {
      const std::string entryPath = FinderEntryPath(lister.get());
      const DWORD entryAttributes = lister->entry.dwFileAttributes;
      if (IsLink(entryAttributes)) {
        RemoveLink(Utf8ToWideZ(entryPath.c_str()), entryAttributes);
      } else if (FinderIsDirectory(lister.get())) {
        DeleteDirectoryTreeUtf8(entryPath.c_str());
      } else {
        DeleteFileUtf8(entryPath.c_str());
      }
    } while (FinderNext(lister.get()));
    lister.reset();
    RemoveDirectoryW(wide.c_str());
    return;
  }

  // No entries: an empty folder, a single file or nothing at all.
  if (!IsDirectoryUtf8(path)) {
    if (FileExistsUtf8(path)) DeleteFileUtf8(path);
    return;
  }
  RemoveDirectoryW(wide.c_str());
}

void DeleteDirectoryTreeW(const wchar_t* path) {
  if (IsNullOrEmpty(path)) return;
  DeleteDirectoryTreeUtf8(WideToUtf8Z(path).c_str());
}

void DeleteDirectoryTreeW(const std::wstring& path) { DeleteDirectoryTreeW(path.c_str()); }

void FolderListerCloser::operator()(FolderLister* lister) const { delete lister; }

FolderListerPtr FindFirstEntry(const char* folder, const char* pattern) {
  if (IsNullOrEmpty(folder) || IsNullOrEmpty(pattern)) return nullptr;
  const std::string fullFolder = GetFullPathUtf8(folder);
  // Without a full path the search would run on "\" + pattern: the root of the current drive.
  if (fullFolder.empty()) return nullptr;

  FolderListerPtr lister(new (std::nothrow) FolderLister);
  if (!lister) return nullptr;
  lister->baseFolder = EnsureTrailingBackslashA(fullFolder.c_str());
  const std::wstring search = Utf8ToWideZ(lister->baseFolder.c_str()) + Utf8ToWideZ(pattern);
  lister->search.reset(FindFirstFileW(search.c_str(), &lister->entry));
  if (!lister->search) return nullptr;
  if (IsDotEntry(lister->entry.cFileName) && !FinderNext(lister.get())) return nullptr;
  return lister;
}

bool FinderIsDirectory(const FolderLister* lister) {
  return lister != nullptr && (lister->entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string FinderEntryPath(const FolderLister* lister) {
  if (lister == nullptr) return {};
  return lister->baseFolder + WideToUtf8Z(lister->entry.cFileName);
}

bool FinderNext(FolderLister* lister) {
  if (lister == nullptr || !lister->search) return false;
  // "." and ".." usually come first, but no file system promises it; standing on ".." would let a
  // walk over the listing climb out of the folder.
  do {
    if (!FindNextFileW(lister->search.get(), &lister->entry)) return false;
  } while (IsDotEntry(lister->entry.cFileName));
  return true;
}

void CloseFinder(FolderListerPtr lister) { lister.reset(); }

size_t ReadWholeFile(const std::wstring& path, std::string& content) {
  content.clear();
  ScopedFile file(_wfopen(path.c_str(), L"ab+"));
  if (!file) return 0;
  if (_fseeki64(file.get(), 0, SEEK_END) != 0) return 0;
  const int64_t size = _ftelli64(file.get());
  if (size <= 0 || static_cast<uint64_t>(size) >= content.max_size()) return 0;
  if (_fseeki64(file.get(), 0, SEEK_SET) != 0) return 0;
  try {
    content.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  content.resize(std::fread(content.data(), 1, content.size(), file.get()));
  return content.size();
}

size_t AppendToFile(const std::wstring& path, const std::string& text) {
  ScopedFile file(_wfopen(path.c_str(), L"a"));
  if (!file) return 0;
  const size_t written = std::fwrite(text.data(), 1, text.size(), file.get());
  // Text held in the stream's buffer reaches the disk only here.
  if (std::fclose(file.release()) != 0) return 0;
  return written;
}
