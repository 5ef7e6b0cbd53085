// Telling whether the installed designer is the 32-bit or the 64-bit build.
#include "engine/installed_platform.h"

#include <windows.h>

#include "engine/installed_version.h"
#include "log/log.h"
#include "util/string_utils.h"

namespace {

// A program counts as present when its attributes can be read.
bool PathHasAttributes(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsPE64Path(const std::wstring& path) { return IsPE64(path.c_str()); }

}  // namespace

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
