// Opening paths without following links.
#include "util/no_follow.h"

#include "util/string_utils.h"

namespace {

// Longest path the final-name check reads, in characters.
constexpr DWORD kFinalPathChars = 2048;

NoFollowHandle Refused(NoFollowRefusal refusal, DWORD error = ERROR_SUCCESS) {
  NoFollowHandle result;
  result.refusal = refusal;
  result.error = error;
  return result;
}

// The path with its trailing backslashes cut.
std::wstring WithoutTrailingBackslashes(std::wstring path) {
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}

// The handle's path as the system resolved it ("\\?\C:\..."); "" when it cannot say.
std::wstring FinalPath(HANDLE handle) {
  std::wstring final(kFinalPathChars, L'\0');
  const DWORD length = ::GetFinalPathNameByHandleW(handle, final.data(), kFinalPathChars, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= kFinalPathChars) return {};
  final.resize(length);
  return final;
}

// Whether the open file is the entry named by path: Wine follows a Unix link to a file even with
// FILE_FLAG_OPEN_REPARSE_POINT and shows it as a plain file, by handle and by name, but the
// handle's final path then names the link's target. The file must be in the folder path names,
// under the name path gives (or that name's long form). Where the system cannot give the final
// paths (some network or virtual file systems) the open flag alone stands, as it does on Windows.
bool IsTheNamedEntry(const std::wstring& path, HANDLE handle) {
  const std::wstring final = FinalPath(handle);
  wchar_t full[kFinalPathChars] = {};
  const DWORD fullLength = ::GetFullPathNameW(path.c_str(), kFinalPathChars, full, nullptr);
  if (final.empty() || fullLength == 0 || fullLength >= kFinalPathChars) return true;
  const std::wstring asked(full, fullLength);
  const size_t askedSeparator = asked.rfind(L'\\');
  const size_t finalSeparator = final.rfind(L'\\');
  if (askedSeparator == std::wstring::npos || finalSeparator == std::wstring::npos) return true;
  const std::wstring finalName = final.substr(finalSeparator + 1);
  if (!EqualsIgnoreCaseW(finalName, asked.substr(askedSeparator + 1))) {
    // A short (8.3) name in the path is the same entry as its long name.
    wchar_t longPath[kFinalPathChars] = {};
    const DWORD longLength = ::GetLongPathNameW(asked.c_str(), longPath, kFinalPathChars);
    const std::wstring longName(longPath, longLength < kFinalPathChars ? longLength : 0);
    const size_t longSeparator = longName.rfind(L'\\');
    if (longSeparator == std::wstring::npos || !EqualsIgnoreCaseW(finalName, longName.substr(longSeparator + 1))) {
      return false;
    }
  }
  // The same name in another folder: a link from the asked folder to a file of the same name.
  const std::wstring folder = asked.substr(0, askedSeparator + 1);
  ScopedKernelHandle folderHandle(::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folderHandle) return true;
  const std::wstring finalFolder = FinalPath(folderHandle.get());
  return finalFolder.empty() ||
         EqualsIgnoreCaseW(WithoutTrailingBackslashes(finalFolder), final.substr(0, finalSeparator));
}

// What an open handle names: a refusal, or kNone for what was asked for. The name's own attributes
// count too: Wine opens the target of a Unix symbolic link even with FILE_FLAG_OPEN_REPARSE_POINT
// and shows a link to a folder as a reparse point only to a query by name (a link to a file not
// even then: IsTheNamedEntry finds it); on Windows both agree.
NoFollowRefusal Judge(const std::wstring& path, HANDLE handle, bool wantFolder) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return NoFollowRefusal::kOpenFailed;
  const DWORD named = ::GetFileAttributesW(path.c_str());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      (named != INVALID_FILE_ATTRIBUTES && (named & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
    return NoFollowRefusal::kReparsePoint;
  }
  const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (wantFolder) return folder ? NoFollowRefusal::kNone : NoFollowRefusal::kNotFolder;
  if (folder || ::GetFileType(handle) != FILE_TYPE_DISK) return NoFollowRefusal::kNotRegularFile;
  if (info.nNumberOfLinks != 1) return NoFollowRefusal::kSeveralLinks;
  if (!IsTheNamedEntry(path, handle)) return NoFollowRefusal::kReparsePoint;
  return NoFollowRefusal::kNone;
}

NoFollowHandle Open(const std::wstring& path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                    bool wantFolder) {
  ScopedKernelHandle handle(
      ::CreateFileW(path.c_str(), access, share, nullptr, disposition, flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle) return Refused(NoFollowRefusal::kOpenFailed, ::GetLastError());
  const NoFollowRefusal refusal = Judge(path, handle.get(), wantFolder);
  if (refusal != NoFollowRefusal::kNone) {
    return Refused(refusal, refusal == NoFollowRefusal::kOpenFailed ? ::GetLastError() : ERROR_SUCCESS);
  }
  NoFollowHandle result;
  result.handle = std::move(handle);
  result.refusal = NoFollowRefusal::kNone;
  return result;
}

}  // namespace

NoFollowHandle OpenRegularFileNoFollow(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                                       DWORD flags) {
  return Open(path, access, share, disposition, flags, false);
}

NoFollowHandle OpenFolderNoFollow(const std::wstring& path, DWORD access, DWORD share) {
  return Open(path, access, share, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, true);
}

const char* NoFollowRefusalText(NoFollowRefusal refusal) {
  switch (refusal) {
    case NoFollowRefusal::kNone:
      return "taken";
    case NoFollowRefusal::kOpenFailed:
      return "cannot be opened";
    case NoFollowRefusal::kReparsePoint:
      return "a reparse point (a link or junction)";
    case NoFollowRefusal::kNotRegularFile:
      return "not a regular file";
    case NoFollowRefusal::kNotFolder:
      return "not a folder";
    case NoFollowRefusal::kSeveralLinks:
      return "a file with more than one link";
  }
  return "refused";
}
