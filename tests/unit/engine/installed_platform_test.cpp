// Tests of the installed platform: which designer program is examined and what it answers.
#include "engine/installed_platform.h"

#include <windows.h>

#include <vector>

#include <gtest/gtest.h>

#include "engine/installed_version.h"
#include "registry_test_support.h"
#include "temp_folder.h"
#include "util/file_utils.h"

namespace {

TEST(PlatformOfFolderTest, FirstExistingDesignerDecides) {
  struct Case {
    const char* name;
    const wchar_t* folder;
    std::vector<std::wstring> present;
    std::vector<std::wstring> sixtyFourBit;
    const wchar_t* expected;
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
  std::wstring DesignerPath(const wchar_t* subFolder) {
    if (!Exists(Path(subFolder))) MakeFolder(Path(subFolder));
    return Path(subFolder) + L"\\RPAStudio.exe";
  }

  regtest::KeyGuard m_keys{regtest::ProductKeys()};
};

TEST_F(InstalledPlatformTest, NothingInstalledIsX86) { EXPECT_EQ(GetInstalledPlatform(), L"/x86"); }

TEST_F(InstalledPlatformTest, SixtyFourBitDesignerInTheX86FolderIsX64) {
  // This test program is an x86-64 build: a real 64-bit designer stand-in.
  RegisterInstallFolder();
  ASSERT_TRUE(::CopyFileW(GetModulePathW().c_str(), DesignerPath(L"Studio-X86").c_str(), FALSE));
  EXPECT_EQ(GetInstalledPlatform(), L"/x64");
}

TEST_F(InstalledPlatformTest, TruncatedOrForeignDesignerIsX86) {
  RegisterInstallFolder();
  WriteBytes(DesignerPath(L"Studio-X64"), "MZ");
  EXPECT_EQ(GetInstalledPlatform(), L"/x86");
  WriteBytes(DesignerPath(L"Studio-X64"), std::string(4096, 'x'));
  EXPECT_EQ(GetInstalledPlatform(), L"/x86");
}

}  // namespace
