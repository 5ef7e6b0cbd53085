// Reading the installed product's version and folder from the registry.
#include "engine/installed_version.h"

#include <cstring>
#include <cwchar>

#include "engine/registry_ops.h"
#include "log/log.h"
#include "util/file_utils.h"
#include "util/scoped_handle.h"

namespace {

// Looks up the installed product's version and folder under two HKEY_LOCAL_MACHINE keys. Each
// getter opens a key with OpenProductKey, then reads one value with ReadProductValue, which leaves
// the type and size checks to DecodeRegString. The getters differ in which key they try first and
// whether they fall back to the other. A lookup that finds nothing logs and returns an empty
// string, and the helpers pass their error code through the thread's last error, so it must be
// logged before another call can change it.
const wchar_t kNewProductKey[] = L"SOFTWARE\\VUD2020";
const wchar_t kOldProductKey[] = L"SOFTWARE\\RPA";
const wchar_t kVersionValue[] = L"RPAVersion";
const wchar_t kPathValue[] = L"RPAPath";

// The log lines report the thread's last error code; registry calls return theirs instead, so it
// is handed on to the thread's last error.
bool OpenProductKey(const wchar_t* path, ScopedRegKey& key) {
  const LONG result = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0,
                                      KEY_QUERY_VALUE | RegistryViewFlag(RegistryArea::kProductKeys), key.receive());
  ::SetLastError(static_cast<DWORD>(result));
  return result == ERROR_SUCCESS;
}

std::optional<std::wstring> ReadProductValue(HKEY key, const wchar_t* name) {
  // A value larger than this buffer makes the query fail with ERROR_MORE_DATA, so it is reported
  // as unreadable and never cut short.
  BYTE data[kInstalledValueBytes];
  DWORD type = REG_NONE;
  // In: the buffer's capacity. Out: the bytes stored, which DecodeRegString needs to find the end
  // of the text.
  DWORD size = sizeof(data);
  const LONG result = ::RegQueryValueExW(key, name, nullptr, &type, data, &size);
  if (result != ERROR_SUCCESS) {
    ::SetLastError(static_cast<DWORD>(result));
    return std::nullopt;
  }
  std::optional<std::wstring> text = DecodeRegString(type, data, size);
  // The query itself succeeded here, so without this the log would show an error code unrelated to
  // the rejected data.
  if (!text) ::SetLastError(ERROR_INVALID_DATA);
  return text;
}

int LastError() { return static_cast<int>(::GetLastError()); }

}  // namespace

// Accepts only whole wide characters ending in a NUL. With 2-byte wchar_t, "1.2" plus its NUL is 8
// bytes: chars is 4, the last one is NUL, and the text is cut to 3 characters. A size of 7 gives
// nothing, while a size of 0 is a valid empty string. REG_EXPAND_SZ text is returned with its
// variables unexpanded.
std::optional<std::wstring> DecodeRegString(DWORD type, const BYTE* data, DWORD size) {
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  if (size == 0) return std::wstring();
  if (data == nullptr || size % sizeof(wchar_t) != 0) return std::nullopt;
  const size_t chars = size / sizeof(wchar_t);
  std::wstring text(chars, L'\0');
  // Copied bytewise because a BYTE pointer does not promise the alignment of wchar_t.
  std::memcpy(text.data(), data, size);
  if (text.back() != L'\0') return std::nullopt;
  // Cuts at the first NUL, which drops the terminator, any extra padding and whatever follows an
  // embedded NUL.
  text.resize(::wcsnlen(text.c_str(), chars));
  return text;
}

std::wstring CInstalledVersion::GetLastVersion() {
  ScopedRegKey key;
  // The short-circuit matters: the old key is opened only when the new one fails, so key holds
  // whichever opened first.
  if (!OpenProductKey(kNewProductKey, key) && !OpenProductKey(kOldProductKey, key)) {
    LogWarn("[CPubInst::GetLastVersion] RegOpenKeyEx HKEY_LOCAL_MACHINE\\SOFTWARE\\RPA failed,error:%d.", LastError());
    return std::wstring();
  }
  // A value that is present but empty counts as found and ends the search; only an unreadable one
  // leads to the old key.
  if (std::optional<std::wstring> version = ReadProductValue(key.get(), kVersionValue)) return *version;
  ScopedRegKey oldKey;
  if (OpenProductKey(kOldProductKey, oldKey)) {
    if (std::optional<std::wstring> version = ReadProductValue(oldKey.get(), kVersionValue)) return *version;
  }
  LogWarn("[CPubInst::GetLastVersion] RegQueryValue RPAVersion failed,error:%d.", LastError());
  return std::wstring();
}

std::wstring CInstalledVersion::GetLastInstallPath() {
  ScopedRegKey key;
  if (!OpenProductKey(kNewProductKey, key)) {
    // Only a registered installation of the current line counts; the older key is merely probed.
    ScopedRegKey oldKey;
    // The result is an empty string either way; this open only decides whether a warning is
    // logged.
    if (!OpenProductKey(kOldProductKey, oldKey))
      LogWarn("[CPubInst::GetLastInstallPath] RegOpenKeyEx HKEY_LOCAL_MACHINE\\SOFTWARE\\RPA failed,error:%d.",
              LastError());
    return std::wstring();
  }
  if (std::optional<std::wstring> path = ReadProductValue(key.get(), kPathValue)) return *path;
  // Reached only when the new key exists but its path is unreadable, so the old key can supply the
  // path here though it cannot stand in for a missing new key.
  ScopedRegKey oldKey;
  if (!OpenProductKey(kOldProductKey, oldKey)) {
    LogWarn("[CPubInst::GetLastInstallPath] RegQueryValue HKEY_LOCAL_MACHINE\\SOFTWARE\\RPA failed,error:%d.",
            LastError());
    return std::wstring();
  }
  if (std::optional<std::wstring> path = ReadProductValue(oldKey.get(), kPathValue)) return *path;
  LogWarn("[CPubInst::GetLastInstallPath] RegQueryValue RPAPath failed,error:%d.", LastError());
  return std::wstring();
}

std::wstring CInstalledVersion::GetLastInstallPathNew() {
  ScopedRegKey key;
  if (!OpenProductKey(kNewProductKey, key)) {
    LogWarn("[CPubInst::GetLastInstallPathNew] RegOpenKeyEx HKEY_LOCAL_MACHINE\\SOFTWARE\\VUD2020 failed,error:%d.",
            LastError());
    return std::wstring();
  }
  if (std::optional<std::wstring> path = ReadProductValue(key.get(), kPathValue)) return *path;
  LogWarn("[CPubInst::GetLastInstallPathNew] RegQueryValue RPAPath failed,error:%d.", LastError());
  return std::wstring();
}

std::wstring CInstalledVersion::GetLastInstallPathOld() {
  std::wstring path;
  ScopedRegKey key;
  if (!OpenProductKey(kOldProductKey, key)) {
    LogNotice("[CPubInst::GetLastInstallPathOld] RegOpenKeyEx HKEY_LOCAL_MACHINE\\SOFTWARE\\RPA no find");
  } else if (std::optional<std::wstring> value = ReadProductValue(key.get(), kPathValue)) {
    path = *value;
  } else {
    LogNotice("[CPubInst::GetLastInstallPathOld] RegQueryValue RPAPath failed,error:%d.", LastError());
  }
  // A registered path whose folder is gone is dropped in favour of the new key's path. That second
  // path is returned without a folder test, so callers cannot assume it exists.
  if (!IsDirectoryW(path.c_str())) return GetLastInstallPathOld2020();
  return path;
}

std::wstring CInstalledVersion::GetLastInstallPathOld2020() {
  ScopedRegKey key;
  if (!OpenProductKey(kNewProductKey, key)) {
    LogNotice("[CPubInst::GetLastInstallPathOld2020] RegOpenKeyEx HKEY_LOCAL_MACHINE\\SOFTWARE\\VUD2020 no find");
    return std::wstring();
  }
  if (std::optional<std::wstring> path = ReadProductValue(key.get(), kPathValue)) return *path;
  LogNotice("[CPubInst::GetLastInstallPathOld2020] RegQueryValue RPAPath failed,error:%d.", LastError());
  return std::wstring();
}

// Reads the old key alone, so a version registered under the new key is never returned here,
// unlike in GetLastVersion.
std::wstring CInstalledVersion::GetLastInstallVersionOld() {
  ScopedRegKey key;
  if (!OpenProductKey(kOldProductKey, key)) {
    LogNotice("[CPubInst::GetLastInstallVersionOld] RegOpenKeyEx HKEY_LOCAL_MACHINE\\SOFTWARE\\RPA no find");
    return std::wstring();
  }
  if (std::optional<std::wstring> version = ReadProductValue(key.get(), kVersionValue)) return *version;
  LogNotice("[CPubInst::GetLastInstallVersionOld] RegQueryValue RPAVersion failed,error:%d.", LastError());
  return std::wstring();
}
