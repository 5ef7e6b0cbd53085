// Registry operations of the installer: product keys, key trees and the logon autostart entry.
#pragma once

#include <windows.h>

#include <string>

// Which registry area an operation touches; each area has one fixed registry view.
enum class RegistryArea {
  kProductKeys,  // product, uninstall, launcher protocol and project file keys
  kAutoStart,    // HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Run
};

// The view flag to add to the access mask for keys of the area: KEY_WOW64_64KEY for the product
// keys, so a 32-bit installer writes the native branch on 64-bit Windows; none for the Run key, so
// a 32-bit installer uses that key's 32-bit branch (which Windows runs at logon as well).
REGSAM RegistryViewFlag(RegistryArea area);

// Byte length to store for a REG_SZ value holding text: its characters and the terminating zero.
DWORD RegStringByteSize(const std::wstring& text);

// Sets valueName ("" for the default value) of the open key to data as REG_SZ, its terminating zero
// counted; true on success.
bool SetRegString(HKEY key, const std::wstring& valueName, const std::wstring& data);
// Creates root\keyPath when missing (write access, non-volatile, 64-bit view) and sets one string
// value with SetRegString; empty names and data are written as they are. True when both worked.
bool WriteRegString(HKEY root, const std::wstring& keyPath, const std::wstring& valueName, const std::wstring& data);

// The key a tree deletion removes: the path of the parent to open below the root and the name of
// the key below that parent.
struct RegTreeTarget {
  std::wstring parentPath;  // empty: the root itself
  std::wstring keyName;
};

// Whole key: keyPath below the root itself; otherwise subKey below root\keyPath.
RegTreeTarget ChooseRegTreeTarget(const std::wstring& keyPath, const std::wstring& subKey, bool wholeKey);

// True when keyPath names a key directly below its root: one name, whatever separators surround it
// ("SOFTWARE", "SOFTWARE\\", "\\SOFTWARE"), or no name at all.
bool IsTopLevelKeyPath(const std::wstring& keyPath);

// The Run value that starts programPath at logon: the path in quotation marks, so that a path with
// blanks ("C:\Program Files (x86)\...") cannot be read as a shorter program ("C:\Program.exe").
// A path already in quotation marks is taken as it is.
std::wstring AutoStartValueOf(const std::wstring& programPath);

// The extended key deletion that takes view flags (advapi32's RegDeleteKeyExW).
using RegDeleteKeyExFn = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);

// RegDeleteKeyExW of the running system, looked up at run time; null where the system lacks it.
RegDeleteKeyExFn LookUpRegDeleteKeyEx();

// Deletes keyName below the open parent with all its subkeys, opening every key with the view
// flags; removes each key with deleteKeyEx, or with RegDeleteKeyW when deleteKeyEx is null.
// Stops at the first failing subkey (what was deleted stays deleted). Returns ERROR_SUCCESS or
// the first failure's code (ERROR_FILE_NOT_FOUND for a missing key).
LONG DeleteRegTree(HKEY parent, const wchar_t* keyName, REGSAM view, RegDeleteKeyExFn deleteKeyEx);

// The registry operations of the installer's task lists. All strings are wide.
class CRegistryOps {
 public:
  // Creates HKEY_LOCAL_MACHINE\keyPath (64-bit view) if needed and sets valueName to data as
  // REG_SZ. False, touching nothing, when any string is empty; false when a call fails. No log.
  static bool DoAddReg(const std::wstring& keyPath, const std::wstring& valueName, const std::wstring& data);

  // Deletes a key with all its subkeys, in the 64-bit view: keyPath below root when wholeKey is
  // set, else subKey below root\keyPath. False for an empty keyPath, a missing key or any
  // failure of the deletion (a partly deleted tree stays so), without a log line. A whole-key
  // deletion of a key directly below HKEY_LOCAL_MACHINE (IsTopLevelKeyPath, such as "SOFTWARE\"
  // from a cut path) is refused with an ERROR line and false.
  static bool DoDelRegKey(HKEY root, const std::wstring& keyPath, const std::wstring& subKey, bool wholeKey);

  // Makes programPath start at logon under the Run key's value valueName, written quoted
  // (AutoStartValueOf), leaving an equal value (same case) untouched. Logs at ERROR when the Run
  // key cannot be opened.
  static void DoAddAutoStart(const std::wstring& valueName, const std::wstring& programPath);

  // Removes the Run key's value valueName; logs at ERROR only when the Run key cannot be opened.
  static void DoDelAutoStart(const std::wstring& valueName);
};
