// Facts about the Windows the installer runs on.
#include "util/system_info.h"

#include <windows.h>

#include <cstdio>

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
