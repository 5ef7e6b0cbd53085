// Reading the installed product's version and folder from the registry.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

// Capacity for one value read from a product key: 259 characters and the terminating zero.
inline constexpr DWORD kInstalledValueBytes = 520;

// The text of a value read from the registry, or nothing when it is not a plain or expandable
// string (REG_SZ, REG_EXPAND_SZ) whose data is empty or an even number of bytes ending in a zero
// character. The text stops at its first zero character.
std::optional<std::wstring> DecodeRegString(DWORD type, const BYTE* data, DWORD size);

// Queries of the installed product. Each returns an empty text when the value cannot be read,
// logging as the product does; none keeps state, so any thread may call them.
class CInstalledVersion {
 public:
  // "RPAVersion" of SOFTWARE\VUD2020, else of SOFTWARE\RPA.
  static std::wstring GetLastVersion();
  // "RPAPath" of SOFTWARE\VUD2020; of SOFTWARE\RPA only when the newer key exists without it.
  static std::wstring GetLastInstallPath();
  // "RPAPath" of SOFTWARE\VUD2020 only.
  static std::wstring GetLastInstallPathNew();
  // "RPAPath" of SOFTWARE\RPA when it names an existing folder, else GetLastInstallPathOld2020().
  static std::wstring GetLastInstallPathOld();
  // "RPAPath" of SOFTWARE\VUD2020.
  static std::wstring GetLastInstallPathOld2020();
  // "RPAVersion" of SOFTWARE\RPA.
  static std::wstring GetLastInstallVersionOld();
};
