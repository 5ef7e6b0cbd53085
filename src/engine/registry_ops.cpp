// Registry operations of the installer: product keys, key trees and the logon autostart entry.
#include "engine/registry_ops.h"

#include <cwchar>

#include "log/log.h"
#include "util/scoped_handle.h"
#include "util/string_utils.h"

namespace {

const wchar_t kRunKeyPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kRunKeyPathUtf8[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// Longest key name RegEnumKeyExW hands back here, without the terminating zero.
constexpr DWORD kMaxKeyNameChars = 256;
// The existing autostart value is compared from a buffer of this many bytes; a longer value
// reads as different and is rewritten.
constexpr DWORD kAutoStartReadBytes = 260;

}  // namespace

REGSAM RegistryViewFlag(RegistryArea area) {
  switch (area) {
    case RegistryArea::kProductKeys:
      return KEY_WOW64_64KEY;
    case RegistryArea::kAutoStart:
      return 0;
  }
  return 0;
}

DWORD RegStringByteSize(const std::wstring& text) { return static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)); }

RegTreeTarget ChooseRegTreeTarget(const std::wstring& keyPath, const std::wstring& subKey, bool wholeKey) {
  if (wholeKey) return {L"", keyPath};
  return {keyPath, subKey};
}

bool SetRegString(HKEY key, const std::wstring& valueName, const std::wstring& data) {
  return ::RegSetValueExW(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                          RegStringByteSize(data)) == ERROR_SUCCESS;
}

bool WriteRegString(HKEY root, const std::wstring& keyPath, const std::wstring& valueName, const std::wstring& data) {
  ScopedRegKey key;
  if (::RegCreateKeyExW(root, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE | RegistryViewFlag(RegistryArea::kProductKeys), nullptr, key.receive(),
                        nullptr) != ERROR_SUCCESS) {
    return false;
  }
  return SetRegString(key.get(), valueName, data);
}

bool IsTopLevelKeyPath(const std::wstring& keyPath) { return SplitAnyW(keyPath.c_str(), L"\\").size() <= 1; }

std::wstring AutoStartValueOf(const std::wstring& programPath) {
  if (programPath.size() >= 2 && programPath.front() == L'"' && programPath.back() == L'"') return programPath;
  return L"\"" + programPath + L"\"";
}

RegDeleteKeyExFn LookUpRegDeleteKeyEx() {
  // Looked up rather than imported so the program still loads where advapi32 lacks it.
  HMODULE advapi = ::GetModuleHandleW(L"advapi32.dll");
  if (advapi == nullptr) return nullptr;
  return reinterpret_cast<RegDeleteKeyExFn>(reinterpret_cast<void*>(::GetProcAddress(advapi, "RegDeleteKeyExW")));
}

LONG DeleteRegTree(HKEY parent, const wchar_t* keyName, REGSAM view, RegDeleteKeyExFn deleteKeyEx) {
  LONG childResult = ERROR_SUCCESS;
  {
    ScopedRegKey key;
    LONG result = ::RegOpenKeyExW(parent, keyName, 0, KEY_READ | KEY_WRITE | view, key.receive());
    if (result != ERROR_SUCCESS) return result;
    wchar_t name[kMaxKeyNameChars + 1];
    for (;;) {
      // Index 0 every time: the key just deleted no longer holds a place in the list.
      DWORD nameChars = kMaxKeyNameChars + 1;
      if (::RegEnumKeyExW(key.get(), 0, name, &nameChars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      childResult = DeleteRegTree(key.get(), name, view, deleteKeyEx);
      if (childResult != ERROR_SUCCESS) break;
    }
  }
  const LONG result = deleteKeyEx != nullptr ? deleteKeyEx(parent, keyName, view, 0) : ::RegDeleteKeyW(parent, keyName);
  // A key whose subkey could not go cannot be deleted either; report the first cause.
  return childResult != ERROR_SUCCESS ? childResult : result;
}

bool CRegistryOps::DoAddReg(const std::wstring& keyPath, const std::wstring& valueName, const std::wstring& data) {
  if (keyPath.empty() || valueName.empty() || data.empty()) return false;
  return WriteRegString(HKEY_LOCAL_MACHINE, keyPath, valueName, data);
}

bool CRegistryOps::DoDelRegKey(HKEY root, const std::wstring& keyPath, const std::wstring& subKey, bool wholeKey) {
  if (keyPath.empty()) return false;
  if (wholeKey && root == HKEY_LOCAL_MACHINE && IsTopLevelKeyPath(keyPath)) {
    LogError("[CPubInst::DoDelRegKey] refused, a key directly below HKEY_LOCAL_MACHINE:%s",
             WideToUtf8(keyPath).c_str());
    return false;
  }
  const RegTreeTarget target = ChooseRegTreeTarget(keyPath, subKey, wholeKey);
  const REGSAM view = RegistryViewFlag(RegistryArea::kProductKeys);
  ScopedRegKey parent;
  if (::RegOpenKeyExW(root, target.parentPath.c_str(), 0, KEY_ALL_ACCESS | view, parent.receive()) != ERROR_SUCCESS)
    return false;
  return DeleteRegTree(parent.get(), target.keyName.c_str(), view, LookUpRegDeleteKeyEx()) == ERROR_SUCCESS;
}

void CRegistryOps::DoAddAutoStart(const std::wstring& valueName, const std::wstring& programPath) {
  ScopedRegKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKeyPath, 0, KEY_ALL_ACCESS | RegistryViewFlag(RegistryArea::kAutoStart),
                      key.receive()) != ERROR_SUCCESS) {
    LogError("[CPubInst::DoAddAutoStart] Do RegOpenKeyEx() failed. regPath=%s;  sFullPath=%s", kRunKeyPathUtf8,
             WideToUtf8(programPath).c_str());
    return;
  }
  const std::wstring value = AutoStartValueOf(programPath);
  // One spare zero character so the text is terminated whatever the stored value holds.
  wchar_t current[kAutoStartReadBytes / sizeof(wchar_t) + 1] = {};
  DWORD type = 0;
  DWORD size = kAutoStartReadBytes;
  if (::RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(current), &size) ==
          ERROR_SUCCESS &&
      type == REG_SZ) {
    const size_t chars = ::wcsnlen(current, size / sizeof(wchar_t));
    if (std::wstring(current, chars) == value) return;
  }
  SetRegString(key.get(), valueName, value);
}

void CRegistryOps::DoDelAutoStart(const std::wstring& valueName) {
  ScopedRegKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKeyPath, 0, KEY_ALL_ACCESS | RegistryViewFlag(RegistryArea::kAutoStart),
                      key.receive()) != ERROR_SUCCESS) {
    LogError("[CPubInst::DoDelAutoStart] Do RegOpenKeyEx failed");
    return;
  }
  ::RegDeleteValueW(key.get(), valueName.c_str());
}
