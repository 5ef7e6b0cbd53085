// The highest verified release serial, kept in the machine's registry.
#include "engine/release_serial.h"

#include <windows.h>

#include <climits>

#include "engine/registry_ops.h"
#include "log/log.h"
#include "util/scoped_handle.h"

namespace {

constexpr char kOpenFailed[] =
    "[RecordVerifiedReleaseSerial] RegCreateKeyEx HKEY_LOCAL_MACHINE\\SOFTWARE\\QOR\\MiniSetup failed,error:%ld.";
constexpr char kWriteFailed[] = "[RecordVerifiedReleaseSerial] RegSetValueEx ReleaseSerial %lld failed,error:%ld.";
constexpr char kBadSerial[] = "[RecordVerifiedReleaseSerial] serial %lld is below 1, not kept.";

// A signed serial is a JSON integer the verdict reads as a signed 64-bit number.
long long SerialOfValue(HKEY key) {
  unsigned long long value = 0;
  DWORD type = REG_NONE;
  DWORD size = sizeof value;
  if (::RegQueryValueExW(key, kReleaseSerialValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_QWORD || size != sizeof value || value > static_cast<unsigned long long>(LLONG_MAX)) {
    return 0;
  }
  return static_cast<long long>(value);
}

}  // namespace

long long ReadVerifiedReleaseSerial() {
  ScopedRegKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kReleaseSerialKey, 0,
                      KEY_QUERY_VALUE | RegistryViewFlag(RegistryArea::kProductKeys), key.receive()) != ERROR_SUCCESS) {
    return 0;
  }
  return SerialOfValue(key.get());
}

bool RecordVerifiedReleaseSerial(long long serial) {
  if (serial < 1) {
    LogError(kBadSerial, serial);
    return false;
  }
  ScopedRegKey key;
  const LONG opened = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kReleaseSerialKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_QUERY_VALUE | KEY_SET_VALUE | RegistryViewFlag(RegistryArea::kProductKeys),
                                        nullptr, key.receive(), nullptr);
  if (opened != ERROR_SUCCESS) {
    LogError(kOpenFailed, static_cast<long>(opened));
    return false;
  }
  if (serial <= SerialOfValue(key.get())) return true;
  const unsigned long long value = static_cast<unsigned long long>(serial);
  const LONG written = ::RegSetValueExW(key.get(), kReleaseSerialValue, 0, REG_QWORD,
                                        reinterpret_cast<const BYTE*>(&value), sizeof value);
  if (written != ERROR_SUCCESS) {
    LogError(kWriteFailed, serial, static_cast<long>(written));
    return false;
  }
  return true;
}
