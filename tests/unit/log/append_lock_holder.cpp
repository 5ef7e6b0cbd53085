// Test program: holds the append lock of a log file from another process, as a standard user can,
// until told to let go.
// Usage: append_lock_holder <file> <ready event> <release event>
// Opens the file as every appender does (sharing everything), takes the append lock, sets the
// named ready event and waits for the named release event.
// Exit codes: 0 released, 1 bad arguments, 2 the file cannot be opened, 3 an event cannot be
// opened, 4 the lock cannot be taken.
#include <windows.h>

#include "log/roll_file_appender.h"

namespace {

// Bounds the hold, so a test that dies without releasing leaves no holder behind for long.
constexpr DWORD kMaxHoldMs = 120000;

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 1;
  HANDLE file =
      CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
  HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, argv[3]);
  if (ready == nullptr || release == nullptr) return 3;
  OVERLAPPED lock = {};
  lock.Offset = kAppendLockOffsetLow;
  lock.OffsetHigh = kAppendLockOffsetHigh;
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &lock)) return 4;
  SetEvent(ready);
  WaitForSingleObject(release, kMaxHoldMs);
  UnlockFileEx(file, 0, 1, 0, &lock);
  CloseHandle(release);
  CloseHandle(ready);
  CloseHandle(file);
  return 0;
}
