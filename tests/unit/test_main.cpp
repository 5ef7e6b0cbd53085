// Entry point of the test programs: GoogleTest with a wide main, as the product's programs have.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <gmock/gmock.h>

int wmain(int argc, wchar_t** argv) {
  // Line feeds without carriage returns, so the test list reads the same to CTest as on Linux.
  _setmode(_fileno(stdout), _O_BINARY);
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
