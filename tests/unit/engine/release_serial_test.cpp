// Tests of the highest verified release serial kept in the machine's registry.
#include "engine/release_serial.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "registry_test_support.h"

namespace {

class ReleaseSerialTest : public testing::Test {
 protected:
  void SetUp() override { regtest::RemoveKey(kReleaseSerialKey, regtest::kView64); }
  void TearDown() override { regtest::RemoveKey(kReleaseSerialKey, regtest::kView64); }
};

TEST_F(ReleaseSerialTest, IsOnlyEverRaised) {
  EXPECT_EQ(ReadVerifiedReleaseSerial(), 0);
  struct Step {
    long long recorded;
    bool result;
    long long kept;
  };
  const Step steps[] = {
      {5, true, 5},
      {3, true, 5},
      {5, true, 5},
      {0, false, 5},
      {-1, false, 5},
      {7, true, 7},
      {1LL << 40, true, 1LL << 40},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(RecordVerifiedReleaseSerial(step.recorded), step.result) << step.recorded;
    EXPECT_EQ(ReadVerifiedReleaseSerial(), step.kept) << step.recorded;
  }
  // Kept as a REG_QWORD in the 64-bit view, where the product's other machine keys are.
  HKEY key = nullptr;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kReleaseSerialKey, 0, KEY_QUERY_VALUE | regtest::kView64, &key),
            ERROR_SUCCESS);
  unsigned long long value = 0;
  DWORD type = REG_NONE;
  DWORD size = sizeof value;
  EXPECT_EQ(::RegQueryValueExW(key, kReleaseSerialValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  ::RegCloseKey(key);
  EXPECT_EQ(type, static_cast<DWORD>(REG_QWORD));
  EXPECT_EQ(value, 1ULL << 40);
  // A 32-bit installer on 64-bit Windows reads the same value as a 64-bit one.
  EXPECT_FALSE(regtest::KeyExists(kReleaseSerialKey, regtest::kView32));
}

TEST_F(ReleaseSerialTest, AValueOfAnotherFormReadsAsNone) {
  const DWORD small = 9;
  regtest::SetValue(kReleaseSerialKey, regtest::kView64, kReleaseSerialValue, REG_DWORD, &small, sizeof small);
  EXPECT_EQ(ReadVerifiedReleaseSerial(), 0);
  // Recording puts a well-formed value in its place.
  EXPECT_TRUE(RecordVerifiedReleaseSerial(2));
  EXPECT_EQ(ReadVerifiedReleaseSerial(), 2);
  const unsigned long long huge = ~0ULL;
  regtest::SetValue(kReleaseSerialKey, regtest::kView64, kReleaseSerialValue, REG_QWORD, &huge, sizeof huge);
  EXPECT_EQ(ReadVerifiedReleaseSerial(), 0);
}

}  // namespace
