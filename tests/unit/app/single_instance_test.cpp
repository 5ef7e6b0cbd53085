// One installer per machine: the first caller owns the mutex, a later one (here another handle of
// the same process, as a second process would see it) is refused after its pause. (Its INFO line
// is below the default log level.)
#include "app/single_instance.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

TEST(SingleInstanceTest, OnlyTheFirstOwnerRuns) {
  const std::wstring name = L"Global\\QorSingleInstanceTest-" + std::to_wstring(GetCurrentProcessId());
  EXPECT_TRUE(AcquireSingleInstance(name.c_str(), 0));
  const ULONGLONG start = GetTickCount64();
  EXPECT_FALSE(AcquireSingleInstance(name.c_str(), 300));
  // The tick count moves in steps of up to about 16 ms.
  EXPECT_GE(GetTickCount64() - start, 280u);
}
