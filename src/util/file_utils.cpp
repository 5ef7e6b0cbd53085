// Paths, existence tests, folder creation, listing and deletion, and whole-file reading and appending.
#include "util/file_utils.h"

#include <windows.h>

#include <shlobj.h>
#include <sys/stat.h>
#include <userenv.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "util/scoped_handle.h"
#include "util/string_utils.h"
#include "util/thread_stop.h"

namespace {

// Full paths are formed in buffers of this many characters; the module path and the folder part
// in one less.
constexpr DWORD kFullPathChars = 2048;
constexpr DWORD kModulePathChars = kFullPathChars - 1;
constexpr wchar_t kSeparators[] = L"\\/";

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
  if (!IsPathSeparator(path[0])) return {};
  if (!IsPathSeparator(path[1])) return L"\\";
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

// Longest profile path read from the registry, in characters.
constexpr DWORD kProfilePathChars = MAX_PATH;
constexpr wchar_t kProfileListKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

std::wstring ShellFolderPath(int csidl) {
  wchar_t buffer[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) return {};
  return buffer;
}

std::wstring ExpandedEnvironmentText(const wchar_t* text) {
  const DWORD needed = ExpandEnvironmentStringsW(text, nullptr, 0);
  if (needed == 0) return {};
  std::wstring expanded(needed, L'\0');
  const DWORD written = ExpandEnvironmentStringsW(text, expanded.data(), needed);
  if (written == 0 || written > needed) return {};
  expanded.resize(written - 1);
  return expanded;
}

// Every profile folder the system lists, from ProfileList's ProfileImagePath values.
void AddRegisteredProfiles(std::vector<std::wstring>& folders) {
  ScopedRegKey list;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProfileListKey, 0, KEY_READ | KEY_WOW64_64KEY, list.receive()) !=
      ERROR_SUCCESS) {
    return;
  }
  wchar_t name[256];
  for (DWORD index = 0;; ++index) {
    DWORD nameChars = sizeof name / sizeof name[0];
    if (RegEnumKeyExW(list.get(), index, name, &nameChars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    wchar_t path[kProfilePathChars + 1] = {};
    DWORD size = kProfilePathChars * sizeof(wchar_t);
    if (RegGetValueW(list.get(), name, L"ProfileImagePath", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                     nullptr, path, &size) != ERROR_SUCCESS) {
      continue;
    }
    const std::wstring expanded = ExpandedEnvironmentText(path);
    if (!expanded.empty()) folders.push_back(expanded);
  }
}

// Deletes one entry with the attributes it was listed with: a link as a link, a file, or a folder
// with everything in it (the walk below a path that FolderPathForDeletion has let through). False
// when the calling worker is asked to stop before the walk is done.
bool DeleteEntry(const std::wstring& path, DWORD attributes) {
  if (ThreadStopRequested()) return false;
  if (IsReparsePointAttributes(attributes)) {
    RemoveLinkW(path, attributes);
    return true;
  }
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    DeleteFileW(path.c_str());
    return true;
  }
  std::vector<FolderEntry> entries;
  ListFolderW(path, entries);
  for (const FolderEntry& entry : entries) {
    if (!DeleteEntry(entry.path, entry.attributes)) return false;
  }
  RemoveDirectoryW(path.c_str());
  return true;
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
  if (!result.empty() && IsPathSeparator(result.back())) result.pop_back();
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
  if (!IsPathSeparator(self.back())) self.push_back(L'/');
  self.push_back(L'.');
  // Opening a folder without backup semantics is refused with ERROR_ACCESS_DENIED; only the two
  // answers that mean the path cannot exist settle the question here.
  ScopedKernelHandle probe(CreateFileW(self.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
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

std::wstring GetNormalizedPathW(const std::wstring& path) {
  const std::wstring full = FullPath(path.c_str(), kFullPathChars);
  // A network path keeps its names: expanding them would ask the server for each level.
  if (full.empty() || IsPathSeparator(full[0])) return full;
  // Short names of existing levels ("PROGRA~2") would not compare equal to the long ones.
  std::wstring longPath(kFullPathChars, L'\0');
  const DWORD length = GetLongPathNameW(full.c_str(), longPath.data(), kFullPathChars);
  if (length == 0 || length >= kFullPathChars) return full;
  longPath.resize(length);
  return longPath;
}

ProtectedFolders GetProtectedFolders() {
  ProtectedFolders result;
  std::vector<std::wstring> candidates = {
      ShellFolderPath(CSIDL_WINDOWS),          ShellFolderPath(CSIDL_SYSTEM),
      ShellFolderPath(CSIDL_SYSTEMX86),        ShellFolderPath(CSIDL_PROGRAM_FILES),
      ShellFolderPath(CSIDL_PROGRAM_FILESX86), ExpandedEnvironmentText(L"%ProgramW6432%"),
      ShellFolderPath(CSIDL_COMMON_APPDATA),   ShellFolderPath(CSIDL_PROFILE),
  };
  AddRegisteredProfiles(candidates);
  wchar_t profiles[MAX_PATH] = {};
  DWORD profilesChars = MAX_PATH;
  if (GetProfilesDirectoryW(profiles, &profilesChars)) {
    candidates.push_back(profiles);
    result.parentsOfProtected.push_back(GetNormalizedPathW(profiles));
  }
  for (const std::wstring& candidate : candidates) {
    // An unexpanded "%ProgramW6432%" (a 32-bit Windows) names nothing.
    if (candidate.empty() || candidate.find(L'%') != std::wstring::npos) continue;
    const std::wstring normalized = GetNormalizedPathW(candidate);
    if (!normalized.empty()) result.folders.push_back(normalized);
  }
  return result;
}

std::wstring FolderPathForDeletion(const std::wstring& path) {
  if (path.empty() || IsDeviceNamespacePathW(path)) return {};
  const std::wstring normalized = GetNormalizedPathW(path);
  // The system's folders do not move while the installer runs: they are looked up once.
  static const ProtectedFolders machineFolders = GetProtectedFolders();
  if (normalized.empty() || IsProtectedFromDeletion(normalized, machineFolders)) return {};
  return normalized;
}

bool IsReparsePointAttributes(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsPlainFolderAttributes(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         !IsReparsePointAttributes(attributes);
}

bool RemoveLinkW(const std::wstring& path, DWORD attributes) {
  // Its attributes are left alone: changing them could reach the target, outside the tree.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryW(path.c_str()) != FALSE;
  return DeleteFileW(path.c_str()) != FALSE;
}

bool ListFolderW(const std::wstring& folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  if (!IsDirectoryW(folder.c_str())) return false;
  const std::wstring base = EnsureTrailingBackslashW(FullPath(folder.c_str(), kFullPathChars).c_str());
  // Without a full path the search would run on "\*": the root of the current drive.
  if (base.size() < 2) return false;
  WIN32_FIND_DATAW found{};
  ScopedFindHandle search(FindFirstFileW((base + L"*").c_str(), &found));
  if (!search) {
    // Only a drive root lacks "." and "..": an empty one answers "no file".
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES;
  }
  std::vector<FolderEntry> listed;
  do {
    if (IsDotEntry(found.cFileName)) continue;
    listed.push_back({base + found.cFileName, found.cFileName, found.dwFileAttributes});
  } while (FindNextFileW(search.get(), &found));
  if (GetLastError() != ERROR_NO_MORE_FILES) return false;
  entries = std::move(listed);
  return true;
}

bool DeleteDirectoryTreeUtf8(const char* path) {
  if (IsNullOrEmpty(path)) return true;
  return DeleteDirectoryTreeW(Utf8ToWideZ(path));
}

bool DeleteDirectoryTreeW(const wchar_t* path) {
  if (IsNullOrEmpty(path)) return true;
  return DeleteDirectoryTreeW(std::wstring(path));
}

bool DeleteDirectoryTreeW(const std::wstring& path) {
  const std::wstring target = TrimTrailingSeparatorsW(FolderPathForDeletion(path));
  if (target.empty()) return true;
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  return DeleteEntry(target, attributes);
}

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

bool WriteWholeFile(const std::wstring& path, const std::string& content) {
  const ScopedKernelHandle file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  if (!WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr)) return false;
  if (written != content.size()) {
    // A short write without an error: no room left.
    SetLastError(ERROR_DISK_FULL);
    return false;
  }
  return FlushFileBuffers(file.get()) != FALSE;
}
