// Rules over path texts: separators, absolute paths, volume roots and protected folders.
#include "util/path_rules.h"

#include "util/string_utils.h"

namespace {

// Judges paths by their text alone, without asking the disk. The deletion check stands on the
// other rules: it refuses device paths and volume roots first, then compares the path, and after
// that its parent, with the protected folders. Trimming and the root test also serve those
// comparisons, so changing either one changes what a deletion may take.
constexpr wchar_t kSeparators[] = L"\\/";

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

bool StartsWithDrive(const std::wstring& path) { return path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == L':'; }

bool StartsWithTwoSeparators(const std::wstring& path) {
  return path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]);
}

// The folder that holds path (without a trailing separator); "" for a root or a bare name.
std::wstring ParentOf(const std::wstring& path) {
  const std::wstring trimmed = TrimTrailingSeparatorsW(path);
  // Without this stop, "\\server\share" would get "\\server" as its parent.
  if (IsVolumeRootW(trimmed)) return {};
  const size_t last = trimmed.find_last_of(kSeparators);
  if (last == std::wstring::npos) return {};
  // The separator stays in the cut for the sake of drive roots: "C:\x" is cut to "C:\" and stays
  // so, whereas a bare "C:" would not match "C:\".
  return TrimTrailingSeparatorsW(trimmed.substr(0, last + 1));
}

bool SameFolder(const std::wstring& a, const std::wstring& b) {
  // Empty texts match nothing, so the "" that ParentOf gives for a root cannot equal an empty list
  // entry.
  return !a.empty() && !b.empty() && EqualsIgnoreCaseW(TrimTrailingSeparatorsW(a), TrimTrailingSeparatorsW(b));
}

}  // namespace

bool IsPathSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsAbsolutePathW(const std::wstring& path) {
  if (path.size() >= 3 && StartsWithDrive(path) && IsPathSeparator(path[2])) return true;
  // "\\server\share": both names present.
  if (path.size() < 5 || !StartsWithTwoSeparators(path)) return false;
  const size_t serverEnd = path.find_first_of(kSeparators, 2);
  if (serverEnd == std::wstring::npos || serverEnd == 2) return false;
  const size_t shareEnd = path.find_first_of(kSeparators, serverEnd + 1);
  // The share needs at least one character: "\\s\x" has its end at 5, above 4, and passes;
  // "\\s\\x" has it at 4 and fails.
  return (shareEnd == std::wstring::npos ? path.size() : shareEnd) > serverEnd + 1;
}

bool IsPlainFileName(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  return name.find_first_of(L"\\/:") == std::wstring::npos;
}

bool IsDeviceNamespacePathW(const std::wstring& path) {
  return StartsWithTwoSeparators(path) && path.size() >= 4 && (path[2] == L'?' || path[2] == L'.') &&
         IsPathSeparator(path[3]);
}

std::wstring TrimTrailingSeparatorsW(const std::wstring& path) {
  const size_t last = path.find_last_not_of(kSeparators);
  // A text of separators alone keeps its first one, so a rooted path does not turn into an empty
  // one.
  if (last == std::wstring::npos) return path.empty() ? path : path.substr(0, 1);
  std::wstring trimmed = path.substr(0, last + 1);
  // "C:" alone names the current folder of drive C; its root keeps the separator.
  if (trimmed.size() == 2 && StartsWithDrive(trimmed) && path.size() > 2) trimmed.push_back(L'\\');
  return trimmed;
}

bool IsVolumeRootW(const std::wstring& fullPath) {
  if (StartsWithDrive(fullPath)) {
    // "C:\\" counts as a root too, while "C:x" does not, because the search from position 2 finds
    // the "x".
    return fullPath.size() == 2 || fullPath.find_first_not_of(kSeparators, 2) == std::wstring::npos;
  }
  if (!StartsWithTwoSeparators(fullPath)) return false;
  // "\\server\share" followed by nothing but separators.
  const size_t serverEnd = fullPath.find_first_of(kSeparators, 2);
  // A server without a share counts as a root, so a deletion is refused there as well.
  if (serverEnd == std::wstring::npos) return true;
  const size_t shareStart = fullPath.find_first_not_of(kSeparators, serverEnd);
  if (shareStart == std::wstring::npos) return true;
  const size_t shareEnd = fullPath.find_first_of(kSeparators, shareStart);
  return shareEnd == std::wstring::npos || fullPath.find_first_not_of(kSeparators, shareEnd) == std::wstring::npos;
}

bool IsProtectedFromDeletion(const std::wstring& fullPath, const ProtectedFolders& protectedFolders) {
  // The device test has to stand by itself: "\\?\C:\Windows" is no volume root and would not match
  // a listed "C:\Windows".
  if (fullPath.empty() || IsDeviceNamespacePathW(fullPath) || IsVolumeRootW(fullPath)) return true;
  for (const std::wstring& folder : protectedFolders.folders) {
    if (SameFolder(fullPath, folder)) return true;
  }
  const std::wstring parent = ParentOf(fullPath);
  for (const std::wstring& folder : protectedFolders.parentsOfProtected) {
    // Only one level is covered: with "C:\Users" listed, "C:\Users\Public" is refused here, but
    // "C:\Users\Public\x" has the parent "C:\Users\Public" and passes.
    if (SameFolder(parent, folder)) return true;
  }
  return false;
}
