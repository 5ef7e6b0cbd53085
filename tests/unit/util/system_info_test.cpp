// Tests of the Windows bitness test.
#include "util/system_info.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

TEST(SystemInfoTest, OnlyAmd64AndItaniumCountAs64Bit) {
  struct Case {
    const char* name;
    unsigned architecture;
    bool expected;
  } cases[] = {
      {"AMD64", PROCESSOR_ARCHITECTURE_AMD64, true},
      {"Itanium", PROCESSOR_ARCHITECTURE_IA64, true},
      {"x86", PROCESSOR_ARCHITECTURE_INTEL, false},
      {"ARM", PROCESSOR_ARCHITECTURE_ARM, false},
      {"ARM64", 12, false},
      {"unknown", PROCESSOR_ARCHITECTURE_UNKNOWN, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsArchitecture64Bit(c.architecture), c.expected) << c.name;
}

TEST(SystemInfoTest, TheTestMachineIs64Bit) {
  // The tests run in a 64-bit Wine prefix, as a 64-bit program or a 32-bit one under WoW64.
  EXPECT_TRUE(Is64BitWindows());
}

}  // namespace
