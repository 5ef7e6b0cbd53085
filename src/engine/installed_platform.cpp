// Telling whether the installed designer is the 32-bit or the 64-bit build, from its program header.
#include "engine/installed_platform.h"

#include <windows.h>

#include <cstring>

#include "engine/installed_version.h"
#include "log/log.h"
#include "util/scoped_handle.h"
#include "util/string_utils.h"

namespace {

constexpr size_t kPeOffsetField = 0x3C;
// The machine field follows the 4-byte "PE\0\0" signature.
constexpr size_t kPeSignatureBytes = 4;
constexpr WORD kMachineAmd64 = 0x8664;
constexpr WORD kMachineIa64 = 0x200;

struct MappedViewTraits {
  using Type = const void*;
  static bool IsValid(Type view) { return view != nullptr; }
  static Type Invalid() { return nullptr; }
  static void Close(Type view) { ::UnmapViewOfFile(view); }
};
using ScopedMappedView = ScopedHandle<MappedViewTraits>;

int LastError() { return static_cast<int>(::GetLastError()); }

// A program counts as present when its attributes can be read.
bool PathHasAttributes(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsPE64Path(const std::wstring& path) { return IsPE64(path.c_str()); }

}  // namespace

std::optional<WORD> ReadPeMachine(const BYTE* data, size_t size) {
  if (data == nullptr || size < kPeOffsetField + sizeof(DWORD)) return std::nullopt;
  DWORD peOffset = 0;
  std::memcpy(&peOffset, data + kPeOffsetField, sizeof(peOffset));
  // 64-bit arithmetic: an offset near 4 GiB must not wrap around into the file.
  const unsigned long long machineAt = static_cast<unsigned long long>(peOffset) + kPeSignatureBytes;
  if (machineAt + sizeof(WORD) > size) return std::nullopt;
  WORD machine = 0;
  std::memcpy(&machine, data + machineAt, sizeof(machine));
  return machine;
}

bool IsPE64Machine(WORD machine) { return machine == kMachineAmd64 || machine == kMachineIa64; }

bool IsPE64(const wchar_t* filePath) {
  ScopedKernelHandle file(::CreateFileW(filePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) {
    LogNotice("CreateFile fail error =%d", LastError());
    return false;
  }
  ScopedKernelHandle mapping(::CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping) {
    LogNotice("CreateFileMapping fail error =%d", LastError());
    return false;
  }
  ScopedMappedView view(::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
  if (!view) {
    LogNotice("MapViewOfFile fail error =%d", LastError());
    return false;
  }
  // The view covers the whole file; its size bounds every read of the header.
  LARGE_INTEGER fileSize = {};
  const size_t viewSize = ::GetFileSizeEx(file.get(), &fileSize) ? static_cast<size_t>(fileSize.QuadPart) : 0;
  const std::optional<WORD> machine = ReadPeMachine(static_cast<const BYTE*>(view.get()), viewSize);
  view.reset();
  mapping.reset();
  file.reset();
  LogNotice("MapViewOfFile success");
  return machine.has_value() && IsPE64Machine(*machine);
}

std::wstring GetPlatformOfFolder(const std::wstring& installFolder,
                                 const std::function<bool(const std::wstring&)>& exists,
                                 const std::function<bool(const std::wstring&)>& isPE64) {
  std::wstring studioPath = installFolder + kStudioX64Program;
  LogNotice("[GetInstalledPlatform] wsInstallStudioPath=%s", WideToUtf8(studioPath).c_str());
  // With no install folder the candidates would name the root of the current drive, which holds
  // no installation of ours.
  bool found = !installFolder.empty() && exists(studioPath);
  if (!found && !installFolder.empty()) {
    studioPath = installFolder + kStudioX86Program;
    found = exists(studioPath);
  }
  if (!found) {
    LogNotice("[GetInstalledPlatform] sInstallStudioPath invalid");
    return kPlatformX86;
  }
  // The folder of a build does not settle it: a 64-bit program under Studio-X86 still answers x64.
  if (isPE64(studioPath)) {
    LogInfo("[GetInstalledPlatform] isPE64 true");
    return kPlatformX64;
  }
  return kPlatformX86;
}

std::wstring GetInstalledPlatform() {
  return GetPlatformOfFolder(CInstalledVersion::GetLastInstallPath(), PathHasAttributes, IsPE64Path);
}
