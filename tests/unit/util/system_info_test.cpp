// Tests of the Windows bitness test and the system library loader.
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

TEST(SystemInfoTest, SystemLibrariesComeFromTheSystemFolderOnly) {
  HMODULE shcore = LoadSystemLibrary(L"shcore.dll");
  ASSERT_NE(shcore, nullptr);
  wchar_t loaded[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(shcore, loaded, MAX_PATH), 0u);
  wchar_t system[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  EXPECT_EQ(_wcsnicmp(loaded, system, wcslen(system)), 0) << loaded;

  // A DLL that lies only beside the program, as a planted one would, is not found by name.
  HMODULE planted = LoadSystemLibrary(L"com_server.dll");
  EXPECT_EQ(planted, nullptr);
  if (planted != nullptr) FreeLibrary(planted);
  HMODULE besideProgram = LoadLibraryExW(L"com_server.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
  EXPECT_NE(besideProgram, nullptr) << "the fixture DLL is missing, so the case above proves nothing";
  if (besideProgram != nullptr) FreeLibrary(besideProgram);
  EXPECT_EQ(LoadSystemLibrary(nullptr), nullptr);
}

}  // namespace
