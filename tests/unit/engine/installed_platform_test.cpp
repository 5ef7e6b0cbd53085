// Tests of the installed platform: the program header reading, which designer program is examined
// and what it answers.
#include "engine/installed_platform.h"

#include <windows.h>

#include <cstring>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/installed_version.h"
#include "registry_test_support.h"
#include "temp_folder.h"
#include "util/file_utils.h"

namespace {

// Checks how the platform switch, /x64 or /x86, follows from the header of the installed designer
// program. Header builds small file images with an MZ mark, a header offset at 0x3C and, if a
// machine is given and fits, a PE signature followed by the machine field. ReadPeMachine gets such
// images in memory and IsPE64 gets them as files. GetPlatformOfFolder runs with lambdas in place
// of the disk, and GetInstalledPlatform runs last, on a registered temporary folder.
std::string Header(size_t size, DWORD peOffset, std::optional<WORD> machine) {
  std::string bytes(size, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  // The offset takes the four bytes 0x3C to 0x3F, so an image below 0x40 bytes has no room for it.
  if (size >= 0x40) std::memcpy(&bytes[0x3C], &peOffset, sizeof(peOffset));
  // The ull suffix makes the sum 64-bit. In 32 bits 0xFFFFFFFE + 6 would wrap to 4, pass the test
  // and let memcpy write far outside the string.
  if (machine && peOffset + 6ull <= size) {
    std::memcpy(&bytes[peOffset], "PE\0\0", 4);
    std::memcpy(&bytes[peOffset + 4], &*machine, sizeof(WORD));
  }
  return bytes;
}

// The machine field ends at offset + 4 signature bytes + 2. With offset 0x80 that is 0x86, so an
// image of 0x86 bytes still gives its machine and one of 0x85 gives nothing. An offset of
// 0xFFFFFFFE must not wrap round to a position inside the image.
TEST(PeHeaderTest, MachineFieldIsReadOnlyInsideTheBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<WORD> expected;
  } cases[] = {
      {"amd64", Header(0x200, 0x80, 0x8664), 0x8664},
      {"i386", Header(0x200, 0x80, 0x14C), 0x14C},
      {"field ends the file", Header(0x86, 0x80, 0x8664), 0x8664},
      {"field one byte past the end", Header(0x85, 0x80, std::nullopt), std::nullopt},
      {"offset past the end", Header(0x200, 0x1000, std::nullopt), std::nullopt},
      {"offset wraps around", Header(0x200, 0xFFFFFFFE, std::nullopt), std::nullopt},
      {"too short for the offset", Header(0x3F, 0, std::nullopt), std::nullopt},
      {"empty", std::string(), std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadPeMachine(reinterpret_cast<const BYTE*>(c.bytes.data()), c.bytes.size()), c.expected) << c.name;
}

// Of the values listed, 0x8664 and 0x200 count as 64-bit. 0xAA64, the ARM64 machine type, does
// not.
TEST(PeHeaderTest, SixtyFourBitMachines) {
  struct Case {
    WORD machine;
    bool is64;
  } cases[] = {{0x8664, true}, {0x200, true}, {0x14C, false}, {0xAA64, false}, {0x1C4, false}, {0, false}};
  for (const Case& c : cases) EXPECT_EQ(IsPE64Machine(c.machine), c.is64) << std::hex << c.machine;
}

class IsPE64Test : public TempFolderTest {};

// Every unreadable case answers false instead of failing: an offset beyond the file, a file that
// ends before the offset field, plain text, an empty file and a missing one.
TEST_F(IsPE64Test, ReadsTheHeaderOfRealFiles) {
  WriteBytes(Path(L"amd64.exe"), Header(0x400, 0x80, 0x8664));
  WriteBytes(Path(L"ia64.exe"), Header(0x400, 0x80, 0x200));
  WriteBytes(Path(L"i386.exe"), Header(0x400, 0x80, 0x14C));
  WriteBytes(Path(L"outside.exe"), Header(0x400, 0x7FFFFFF0, std::nullopt));
  WriteBytes(Path(L"truncated.exe"), Header(0x3E, 0, std::nullopt));
  WriteBytes(Path(L"text.exe"), std::string(200, 'x'));
  WriteBytes(Path(L"empty.exe"), "");
  struct Case {
    const wchar_t* name;
    bool is64;
  } cases[] = {{L"amd64.exe", true},      {L"ia64.exe", true},  {L"i386.exe", false},  {L"outside.exe", false},
               {L"truncated.exe", false}, {L"text.exe", false}, {L"empty.exe", false}, {L"missing.exe", false}};
  for (const Case& c : cases)
    EXPECT_EQ(IsPE64(Path(c.name).c_str()), c.is64) << testing::PrintToString(std::wstring(c.name));
  // This test program itself, of either build.
  EXPECT_EQ(IsPE64(GetModulePathW().c_str()), sizeof(void*) == 8);
}

// The header decides, not the folder's name. When both folders hold a designer, the one in
// Studio-X64 is examined and the other is ignored: in that case the X64 program is 32-bit, so the
// answer is /x86 although the X86 folder holds a 64-bit program.
TEST(PlatformOfFolderTest, FirstExistingDesignerDecides) {
  struct Case {
    const char* name;
    const wchar_t* folder;
    std::vector<std::wstring> present;
    // The paths for which the second lambda answers true. A path in present but not here is a
    // 32-bit program.
    std::vector<std::wstring> sixtyFourBit;
    const wchar_t* expected;
    // The paths handed to the 64-bit check, in order. No case expects more than one, so a search
    // that goes on after the first designer found fails here.
    std::vector<std::wstring> examined;
  } cases[] = {
      {"nothing installed", L"", {}, {}, L"/x86", {}},
      {"x64 build",
       L"C:\\QOR",
       {L"C:\\QOR\\Studio-X64\\RPAStudio.exe"},
       {L"C:\\QOR\\Studio-X64\\RPAStudio.exe"},
       L"/x64",
       {L"C:\\QOR\\Studio-X64\\RPAStudio.exe"}},
      {"x64 folder holding a 32-bit program",
       L"C:\\QOR",
       {L"C:\\QOR\\Studio-X64\\RPAStudio.exe"},
       {},
       L"/x86",
       {L"C:\\QOR\\Studio-X64\\RPAStudio.exe"}},
      {"x64 folder wins over x86 folder",
       L"C:\\QOR",
       {L"C:\\QOR\\Studio-X64\\RPAStudio.exe", L"C:\\QOR\\Studio-X86\\RPAStudio.exe"},
       {L"C:\\QOR\\Studio-X86\\RPAStudio.exe"},
       L"/x86",
       {L"C:\\QOR\\Studio-X64\\RPAStudio.exe"}},
      {"x86 folder holding a 64-bit program",
       L"C:\\QOR",
       {L"C:\\QOR\\Studio-X86\\RPAStudio.exe"},
       {L"C:\\QOR\\Studio-X86\\RPAStudio.exe"},
       L"/x64",
       {L"C:\\QOR\\Studio-X86\\RPAStudio.exe"}},
      {"x86 build",
       L"C:\\QOR",
       {L"C:\\QOR\\Studio-X86\\RPAStudio.exe"},
       {},
       L"/x86",
       {L"C:\\QOR\\Studio-X86\\RPAStudio.exe"}},
      {"no designer", L"C:\\QOR", {}, {}, L"/x86", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::wstring> probed;
    std::vector<std::wstring> examined;
    const auto has = [](const std::vector<std::wstring>& list, const std::wstring& path) {
      for (const std::wstring& entry : list)
        if (entry == path) return true;
      return false;
    };
    // The first lambda answers whether a file exists, the second whether it is 64-bit. Both record
    // what they are asked, which lets the test check the search as well as its result.
    const std::wstring platform = GetPlatformOfFolder(
        c.folder,
        [&](const std::wstring& path) {
          probed.push_back(path);
          return has(c.present, path);
        },
        [&](const std::wstring& path) {
          examined.push_back(path);
          return has(c.sixtyFourBit, path);
        });
    EXPECT_EQ(platform, c.expected) << c.name;
    EXPECT_EQ(examined, c.examined) << c.name;
    // With no install folder nothing at the root of the current drive is looked at.
    if (c.folder[0] == L'\0') {
      EXPECT_TRUE(probed.empty()) << c.name;
    }
  }
}

class InstalledPlatformTest : public TempFolderTest {
 protected:
  void RegisterInstallFolder() { regtest::SetString(L"SOFTWARE\\VUD2020", regtest::kView64, L"RPAPath", m_folder); }
  // Creates the sub-folder on the first call, so the caller can write to the returned path at
  // once; later calls for the same sub-folder reuse it.
  std::wstring DesignerPath(const wchar_t* subFolder) {
    if (!Exists(Path(subFolder))) MakeFolder(Path(subFolder));
    return Path(subFolder) + L"\\RPAStudio.exe";
  }

  // As a fixture member it lives from before the test body until after it. NothingInstalledIsX86
  // writes no key and depends on finding no product registered.
  regtest::KeyGuard m_keys{regtest::ProductKeys()};
};

TEST_F(InstalledPlatformTest, NothingInstalledIsX86) { EXPECT_EQ(GetInstalledPlatform(), L"/x86"); }

TEST_F(InstalledPlatformTest, SixtyFourBitDesignerInTheX86FolderIsX64) {
  // A real 64-bit program as the designer's stand-in: this test program when it is the x86-64
  // build, else the system's 64-bit kernel32 (Sysnative is System32 unredirected).
  RegisterInstallFolder();
  wchar_t windows[MAX_PATH] = {};
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  const std::wstring program =
      sizeof(void*) == 8 ? GetModulePathW() : std::wstring(windows) + L"\\Sysnative\\kernel32.dll";
  ASSERT_TRUE(::CopyFileW(program.c_str(), DesignerPath(L"Studio-X86").c_str(), FALSE)) << GetLastError();
  // The program lies in Studio-X86, so /x64 can come from its header but not from the folder's
  // name.
  EXPECT_EQ(GetInstalledPlatform(), L"/x64");
}

// Two ways of having no header: "MZ" alone stops before the offset field, and 4096 bytes of x lack
// the MZ mark. Both use the same path, so the second replaces the first, and both end in /x86.
TEST_F(InstalledPlatformTest, TruncatedOrForeignDesignerIsX86) {
  RegisterInstallFolder();
  WriteBytes(DesignerPath(L"Studio-X64"), "MZ");
  EXPECT_EQ(GetInstalledPlatform(), L"/x86");
  WriteBytes(DesignerPath(L"Studio-X64"), std::string(4096, 'x'));
  EXPECT_EQ(GetInstalledPlatform(), L"/x86");
}

}  // namespace
