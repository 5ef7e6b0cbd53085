// One running installer per machine.
#include "app/single_instance.h"

#include <windows.h>

#include "log/log.h"

bool AcquireSingleInstance(const wchar_t* name, unsigned pauseMs) {
  const HANDLE mutex = CreateMutexW(nullptr, TRUE, name);
  if (mutex != nullptr && GetLastError() != ERROR_ALREADY_EXISTS) return true;
  LogInfo("[_tWinMain] Mutex Already Exit");
  if (mutex != nullptr) CloseHandle(mutex);
  Sleep(pauseMs);
  return false;
}
