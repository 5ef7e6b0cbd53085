// Registry helpers for tests that write the product's fixed keys: direct reads and writes in an
// explicit view, and a guard that puts back what was there before the test.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace regtest {

inline constexpr REGSAM kView64 = KEY_WOW64_64KEY;
inline constexpr REGSAM kView32 = KEY_WOW64_32KEY;

// Removes HKLM\path (with its subkeys) in the view; a missing key is fine.
inline void RemoveKey(const std::wstring& path, REGSAM view) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS | view, &key) != ERROR_SUCCESS) return;
  ::RegDeleteTreeW(key, nullptr);
  ::RegCloseKey(key);
  ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), view, 0);
}

inline bool KeyExists(const std::wstring& path, REGSAM view) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
  ::RegCloseKey(key);
  return true;
}

// Sets a value of HKLM\path in the view, creating the key; fails the test when it cannot.
inline void SetValue(const std::wstring& path, REGSAM view, const std::wstring& name, DWORD type, const void* data,
                     DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(
      ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE | view, nullptr, &key, nullptr),
      ERROR_SUCCESS)
      << "creating " << testing::PrintToString(path);
  EXPECT_EQ(::RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  ::RegCloseKey(key);
}

// Sets the value with exactly these bytes through the native call: the documented call completes
// a string without its terminating zero under Wine, so a malformed string can be stored only so.
inline void SetExactValue(const std::wstring& path, REGSAM view, const std::wstring& name, DWORD type,
                          const std::string& bytes) {
  struct CountedName {
    USHORT length;
    USHORT maximumLength;
    const wchar_t* buffer;
  };
  using NtSetValueKeyFn = LONG(NTAPI*)(HANDLE, CountedName*, ULONG, ULONG, const void*, ULONG);
  const auto ntSetValueKey = reinterpret_cast<NtSetValueKeyFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtSetValueKey")));
  ASSERT_NE(ntSetValueKey, nullptr);
  HKEY key = nullptr;
  ASSERT_EQ(
      ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE | view, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  CountedName counted{static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                      static_cast<USHORT>(name.size() * sizeof(wchar_t)), name.c_str()};
  EXPECT_EQ(ntSetValueKey(key, &counted, 0, type, bytes.data(), static_cast<ULONG>(bytes.size())), 0);
  ::RegCloseKey(key);
}

inline void SetString(const std::wstring& path, REGSAM view, const std::wstring& name, const std::wstring& text) {
  SetValue(path, view, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// A value as stored: its type and raw bytes; nothing when it cannot be read.
struct RawValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
};
inline std::optional<RawValue> ReadRaw(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return std::nullopt;
  RawValue value;
  DWORD size = 0;
  LONG result = ::RegQueryValueExW(key, name.c_str(), nullptr, &value.type, nullptr, &size);
  if (result == ERROR_SUCCESS) {
    value.bytes.resize(size);
    result = ::RegQueryValueExW(key, name.c_str(), nullptr, &value.type, value.bytes.data(), &size);
    value.bytes.resize(size);
  }
  ::RegCloseKey(key);
  if (result != ERROR_SUCCESS) return std::nullopt;
  return value;
}
inline std::optional<RawValue> ReadRaw(const std::wstring& path, REGSAM view, const std::wstring& name) {
  return ReadRaw(HKEY_LOCAL_MACHINE, path, view, name);
}

// A whole key tree held in memory.
struct KeyCopy {
  std::vector<std::pair<std::wstring, RawValue>> values;
  std::vector<std::pair<std::wstring, KeyCopy>> subkeys;
};

inline bool CopyKey(HKEY parent, const std::wstring& path, REGSAM view, KeyCopy& copy) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
  for (DWORD i = 0;; ++i) {
    wchar_t name[16384];
    DWORD nameChars = 16384;
    DWORD type = 0;
    DWORD size = 0;
    if (::RegEnumValueW(key, i, name, &nameChars, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    RawValue value;
    value.type = type;
    value.bytes.resize(size);
    nameChars = 16384;
    ::RegEnumValueW(key, i, name, &nameChars, nullptr, &value.type, value.bytes.data(), &size);
    copy.values.emplace_back(name, std::move(value));
  }
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameChars = 256;
    if (::RegEnumKeyExW(key, i, name, &nameChars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    KeyCopy sub;
    if (CopyKey(key, name, view, sub)) copy.subkeys.emplace_back(name, std::move(sub));
  }
  ::RegCloseKey(key);
  return true;
}

inline void WriteKey(HKEY parent, const std::wstring& path, REGSAM view, const KeyCopy& copy) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    ADD_FAILURE() << "cannot restore " << testing::PrintToString(path);
    return;
  }
  for (const auto& [name, value] : copy.values)
    ::RegSetValueExW(key, name.c_str(), 0, value.type, value.bytes.data(), static_cast<DWORD>(value.bytes.size()));
  for (const auto& [name, sub] : copy.subkeys) WriteKey(key, name, view, sub);
  ::RegCloseKey(key);
}

// Saves the listed HKLM keys (each in one view), removes them for the test, and on destruction
// removes whatever the test left and writes the saved trees back.
class KeyGuard {
 public:
  explicit KeyGuard(std::vector<std::pair<std::wstring, REGSAM>> keys) : m_keys(std::move(keys)) {
    for (const auto& [path, view] : m_keys) {
      KeyCopy copy;
      if (CopyKey(HKEY_LOCAL_MACHINE, path, view, copy)) m_saved.emplace_back(path, view, std::move(copy));
      RemoveKey(path, view);
    }
  }
  ~KeyGuard() {
    for (const auto& [path, view] : m_keys) RemoveKey(path, view);
    for (const auto& [path, view, copy] : m_saved) WriteKey(HKEY_LOCAL_MACHINE, path, view, copy);
  }
  KeyGuard(const KeyGuard&) = delete;
  KeyGuard& operator=(const KeyGuard&) = delete;

 private:
  std::vector<std::pair<std::wstring, REGSAM>> m_keys;
  std::vector<std::tuple<std::wstring, REGSAM, KeyCopy>> m_saved;
};

// Saves one value of HKLM\path in the view and removes it; on destruction removes it again and
// writes the saved value back.
class ValueGuard {
 public:
  ValueGuard(std::wstring path, REGSAM view, std::wstring name)
      : m_path(std::move(path)), m_view(view), m_name(std::move(name)), m_saved(ReadRaw(m_path, m_view, m_name)) {
    Remove();
  }
  ~ValueGuard() {
    Remove();
    if (m_saved)
      SetValue(m_path, m_view, m_name, m_saved->type, m_saved->bytes.data(), static_cast<DWORD>(m_saved->bytes.size()));
  }
  ValueGuard(const ValueGuard&) = delete;
  ValueGuard& operator=(const ValueGuard&) = delete;

 private:
  void Remove() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, m_path.c_str(), 0, KEY_SET_VALUE | m_view, &key) != ERROR_SUCCESS) return;
    ::RegDeleteValueW(key, m_name.c_str());
    ::RegCloseKey(key);
  }
  std::wstring m_path;
  REGSAM m_view;
  std::wstring m_name;
  std::optional<RawValue> m_saved;
};

// The product keys in both views.
inline std::vector<std::pair<std::wstring, REGSAM>> ProductKeys() {
  return {{L"SOFTWARE\\VUD2020", kView64},
          {L"SOFTWARE\\VUD2020", kView32},
          {L"SOFTWARE\\RPA", kView64},
          {L"SOFTWARE\\RPA", kView32}};
}

}  // namespace regtest
