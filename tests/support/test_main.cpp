// Entry point of the test programs: GoogleTest with a wide main, as the product's programs have.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <gmock/gmock.h>

namespace {

// Milliseconds since the process was created: a slow start under load shows in the test log.
long long MillisecondsSinceStart() {
  FILETIME created, exited, kernel, user, now;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return -1;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER from{{created.dwLowDateTime, created.dwHighDateTime}};
  ULARGE_INTEGER to{{now.dwLowDateTime, now.dwHighDateTime}};
  return static_cast<long long>((to.QuadPart - from.QuadPart) / 10000);
}

// Registered first, so it runs after every other exit handler and static destructor.
void ReportExit() {
  printf("[ process  ] exit handlers done %lld ms after the process was created\n", MillisecondsSinceStart());
  fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Line feeds without carriage returns, so the test list reads the same to CTest as on Linux.
  _setmode(_fileno(stdout), _O_BINARY);
  testing::InitGoogleMock(&argc, argv);
  const bool listing = testing::GTEST_FLAG(list_tests);
  if (!listing) atexit(ReportExit);
  if (!listing) printf("[ process  ] main reached %lld ms after the process was created\n", MillisecondsSinceStart());
  const int result = RUN_ALL_TESTS();
  if (!listing) printf("[ process  ] tests done %lld ms after the process was created\n", MillisecondsSinceStart());
  fflush(stdout);
  return result;
}
