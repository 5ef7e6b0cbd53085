// Tests of the skin's files read from a ZIP archive in memory and from a folder.
#include "toolkit/skin_archive.h"

#include <fstream>
#include <iterator>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "temp_folder.h"
#include "toolkit/paint_manager.h"

namespace {

// Reads archives through CSkinArchive, from bytes in memory and from a folder on disk, and checks
// lookup, listing and refusal. This helper returns the whole test skin as bytes, or an empty
// string when the file cannot be opened, which the first test asserts against before using it.
std::string TestSkinZip() {
  std::ifstream file((CPaintManagerUI::GetInstancePath() + L"test_skin.zip").c_str(), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST(SkinArchiveTest, ReadsEntriesOfAnArchiveInMemory) {
  const std::string zip = TestSkinZip();
  ASSERT_FALSE(zip.empty());
  CSkinArchive archive;
  ASSERT_TRUE(archive.OpenZip(zip.data(), zip.size()));
  struct Case {
    const char* name;
    std::wstring path;
    bool found;
  } cases[] = {
      {"nested", L"icon/marker.png", true},
      {"backslashes", L"icon\\marker.png", true},
      {"other case", L"ICON/Marker.PNG", true},
      {"leading slash", L"/main.xml", true},
      {"missing", L"icon/none.png", false},
      {"a folder is no file", L"icon", false},
      {"empty", L"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(archive.Read(c.path).has_value(), c.found) << c.name;
  // A PNG comes back whole: its signature first.
  const auto png = archive.Read(L"icon/marker.png");
  ASSERT_TRUE(png.has_value());
  // The first byte of a PNG signature is not a letter, so the comparison starts at the second.
  EXPECT_EQ(png->substr(1, 3), "PNG");
  EXPECT_THAT(archive.List(),
              testing::IsSupersetOf({L"main.xml", L"common.xml", L"icon/marker.png", L"anim/spin.gif"}));
}

TEST(SkinArchiveTest, RefusesWhatIsNoArchive) {
  CSkinArchive archive;
  // These bytes start like a ZIP entry, so looking at the signature alone would not be enough to
  // refuse them.
  const std::string junk = "PK\x03\x04 but nothing else";
  EXPECT_FALSE(archive.OpenZip(junk.data(), junk.size()));
  EXPECT_FALSE(archive.OpenZip(nullptr, 0));
  EXPECT_FALSE(archive.IsOpen());
  // Reading from an archive that never opened gives no value instead of failing.
  EXPECT_FALSE(archive.Read(L"main.xml").has_value());
}

TEST(SkinArchiveTest, KeepsItsOwnCopyOfTheBytes) {
  std::string zip = TestSkinZip();
  CSkinArchive archive;
  ASSERT_TRUE(archive.OpenZip(zip.data(), zip.size()));
  // Overwrites the caller's buffer in place; an archive that still pointed into it would now find
  // only zeros.
  zip.assign(zip.size(), '\0');
  EXPECT_TRUE(archive.Read(L"main.xml").has_value());
}

class SkinFolderTest : public TempFolderTest {};

TEST_F(SkinFolderTest, ReadsFilesUnderAFolder) {
  MakeFolder(Path(L"bg"));
  WriteBytes(Path(L"bg\\a.png"), "image bytes");
  WriteBytes(Path(L"win.xml"), "<Window/>");
  CSkinArchive archive;
  ASSERT_TRUE(archive.OpenFolder(m_folder));
  EXPECT_EQ(archive.Read(L"bg/a.png").value_or(""), "image bytes");
  EXPECT_FALSE(archive.Read(L"bg/b.png").has_value());
  // Paths come back relative to the folder and with forward slashes. The folder bg is no entry of
  // its own, and ElementsAre also fixes the order.
  EXPECT_THAT(archive.List(), testing::ElementsAre(L"bg/a.png", L"win.xml"));
  EXPECT_FALSE(archive.OpenFolder(Path(L"missing")));
}

}  // namespace
