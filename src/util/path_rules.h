// Rules over path texts: separators, absolute paths, volume roots and the system folders that a
// folder deletion must never take. Pure functions; the machine's own folders come from file_utils.
#pragma once

#include <string>
#include <vector>

// "\" or "/".
bool IsPathSeparator(wchar_t c);

// True when the path names its root: a drive with a separator ("C:\", "C:/") or a network share
// ("\\server\share"). A relative path, a drive-relative "C:x" and a rooted "\x" are not absolute:
// they would reach the current folder or the current drive's root instead of the install folder.
bool IsAbsolutePathW(const std::wstring& path);

// True for a path in the device namespaces ("\\?\", "\\.\"), which skip the normal path rules.
bool IsDeviceNamespacePathW(const std::wstring& path);

// The path without its trailing separators, except that a drive root keeps one ("C:\").
std::wstring TrimTrailingSeparatorsW(const std::wstring& path);

// True for a drive root ("C:\", "C:") or a share root ("\\server\share", with or without a final
// separator), the forms a full path of a volume's top takes.
bool IsVolumeRootW(const std::wstring& fullPath);

// True for a name of one file or folder: not empty, no separator or ":", not "." or "..", so that
// appended to a folder it stays directly inside it.
bool IsPlainFileName(const std::wstring& name);

// The folders of a machine that a deletion must leave standing, as full paths.
struct ProtectedFolders {
  // Folders refused themselves: the Windows and system folders, the Program Files folders,
  // ProgramData, the Users folder and each known user profile.
  std::vector<std::wstring> folders;
  // Folders each of whose direct subfolders is refused too: the Users folder, whose subfolders are
  // the user profiles (Public and Default included).
  std::vector<std::wstring> parentsOfProtected;
};

// Whether a deletion may not start at fullPath (a full path, as GetFullPathNameW forms it): a
// volume root, a device-namespace path, one of the protected folders or a direct subfolder of one
// of their parents, compared without regard to case or trailing separators. Subfolders such as
// "C:\Program Files (x86)\QOR" are not protected.
bool IsProtectedFromDeletion(const std::wstring& fullPath, const ProtectedFolders& protectedFolders);
