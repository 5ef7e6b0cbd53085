// Opening paths without following links.
#include "util/no_follow.h"

namespace {

NoFollowHandle Refused(NoFollowRefusal refusal, DWORD error = ERROR_SUCCESS) {
  NoFollowHandle result;
  result.refusal = refusal;
  result.error = error;
  return result;
}

// What an open handle names: a refusal, or kNone for what was asked for. The name's own attributes
// count too: Wine opens the target of a Unix symbolic link even with FILE_FLAG_OPEN_REPARSE_POINT
// and shows the link as a reparse point only to a query by name; on Windows both agree.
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
