// Facts about the Windows the installer runs on.
#include "util/system_info.h"

#include <windows.h>

#include <cstdio>
#include <string>

bool IsArchitecture64Bit(unsigned architecture) {
  return architecture == PROCESSOR_ARCHITECTURE_AMD64 || architecture == PROCESSOR_ARCHITECTURE_IA64;
}

bool Is64BitWindows() {
  // The native information, because a WoW64 process is told x86 by GetSystemInfo.
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  std::printf("si.wProcessorArchitecture = %d\nPROCESSOR_ARCHITECTURE_AMD64 = %d\nPROCESSOR_ARCHITECTURE_IA64 = %d\n",
              info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64, PROCESSOR_ARCHITECTURE_IA64);
  return IsArchitecture64Bit(info.wProcessorArchitecture);
}

HMODULE LoadSystemLibrary(const wchar_t* dllName) {
  if (dllName == nullptr || *dllName == L'\0') return nullptr;
  HMODULE module = LoadLibraryExW(dllName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  // A Windows 7 without the loader update rejects the flag; its full path in the system folder
  // then names the same file, and its own imports are looked for beside it.
  if (module != nullptr || GetLastError() != ERROR_INVALID_PARAMETER) return module;
  wchar_t folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  const std::wstring path = std::wstring(folder) + L"\\" + dllName;
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
