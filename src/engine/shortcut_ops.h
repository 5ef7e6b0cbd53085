// Shortcut operations of the task engine: desktop and start-menu shell links, and the product's
// start-menu folders.
#pragma once

#include <cstddef>
#include <string>

// The byte of a saved shell link that holds its second flag byte, and the value written there to
// make the shell run the target as administrator (the RunAsUser link flag).
inline constexpr long kRunAsAdminByteOffset = 21;
inline constexpr unsigned char kRunAsAdminByte = 0x20;

// The product's start-menu folder and the older product line's, below the common programs folder.
inline constexpr wchar_t kStartMenuSubfolder[] = L"QOR\\";
inline constexpr wchar_t kOldStartMenuSubfolder[] = L"KX-RPA10\\";

// folder, a backslash unless folder ends with one, then name. "" when folder is empty, so that a
// missing shell folder never becomes a path at the drive's root.
std::wstring JoinFolderAndName(const std::wstring& folder, const std::wstring& name);

// The shortcut operations the task lists run (gathered into CPubInst).
class CShortcutOps {
 public:
  // The current user's desktop folder joined with linkName; "" when the shell cannot name it.
  static std::wstring GetDesktopLinkPath(const std::wstring& linkName);

  // Common programs folder + "QOR\" (or "KX-RPA10\"), created with its parents and announced to
  // the shell when missing. "" when the shell cannot name the common programs folder.
  static std::wstring GetStartMenuFolder();
  static std::wstring GetOldStartMenuFolder();

  // Saves a shell link to targetPath at linkPath (overwriting it), marked to run as administrator
  // when runAsAdmin is set. False, with an ERROR line, for an empty path or a failing COM step; a
  // link that cannot be reopened for the mark is logged and still counts as made.
  static bool DoAddShortCut(const std::wstring& targetPath, const std::wstring& linkPath, bool runAsAdmin);

  // Deletes the desktop link name + ".lnk". True when there is none; false for an empty name, an
  // unknown desktop folder or a failing deletion.
  static bool DoDelShortCut(const std::wstring& name);
};
