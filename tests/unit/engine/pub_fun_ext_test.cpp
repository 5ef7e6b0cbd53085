// Tests of the 7-Zip unpacking: the command line as a table, the real 7z.exe under Wine.
#include "engine/pub_fun_ext.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "temp_folder.h"
#include "util/file_utils.h"
#include "util/string_utils.h"

namespace {

// Checks the 7-Zip command line as text and then unpacks archives that lie beside the test
// program. DoUnZip7z places its tools in the target folder, runs them there and removes them
// again, so the tests look for leftovers after success as well as after failure. Bad input must
// end before a folder is created, with exactly one log line. A run that exceeds its time limit
// loses its target folder, except when that is the root of a drive.
TEST(SevenZipCommandLineTest, QuotesPathsWithBlanksAndKeepsItsBound) {
  const struct {
    const char* name;
    std::wstring program, archive, folder, line;
  } cases[] = {
      {"plain", L"D:\\QOR\\7zTools\\7z.exe", L"D:\\pkg.7z", L"D:\\QOR",
       L"D:\\QOR\\7zTools\\7z.exe x D:\\pkg.7z -oD:\\QOR -aoa"},
      {"blanks", L"C:\\Program Files (x86)\\QOR\\7zTools\\7z.exe", L"C:\\My Files\\pkg.7z",
       L"C:\\Program Files (x86)\\QOR",
       L"\"C:\\Program Files (x86)\\QOR\\7zTools\\7z.exe\" x \"C:\\My Files\\pkg.7z\" -o\"C:\\Program Files "
       L"(x86)\\QOR\" "
       L"-aoa"},
  };
  for (const auto& c : cases) {
    std::wstring line;
    ASSERT_TRUE(Build7zCommandLine(c.program, c.archive, c.folder, line)) << c.name;
    EXPECT_EQ(line, c.line) << c.name;
  }
  // 511 characters fit with the terminating zero, 512 do not.
  std::wstring line = L"unchanged";
  // The fixed parts take 17 characters, with two blanks where the archive name goes in. So 494
  // letters fill the line to 511 and 495 are one too many.
  const std::wstring fixed = L"7z.exe x  -o -aoa";
  EXPECT_TRUE(Build7zCommandLine(L"7z.exe", std::wstring(511 - fixed.size(), L'a'), L"", line));
  EXPECT_EQ(line.size(), 511u);
  line = L"unchanged";
  EXPECT_FALSE(Build7zCommandLine(L"7z.exe", std::wstring(512 - fixed.size(), L'a'), L"", line));
  // A refused line leaves the caller's string as it was, without clearing it.
  EXPECT_EQ(line, L"unchanged");
}

class SevenZipTest : public TempFolderTest {
 protected:
  std::wstring Archive(const wchar_t* name) { return GetModuleFolderW() + L"archives\\" + name; }
};

TEST_F(SevenZipTest, UnpacksWithTheCarriedToolsAndLeavesNoneBehind) {
  // A blank in the folder and a trailing backslash: the line uses the folder without it.
  const std::wstring save = Path(L"save dir\\");
  ASSERT_TRUE(CPubFunExt::DoUnZip7z(Archive(L"tree.zip"), save));
  // One file below Studio and one four folders down show that the archive's folder structure is
  // kept.
  EXPECT_EQ(ReadBytes(Path(L"save dir\\Studio\\bin\\stored.dll")), "stored bytes");
  EXPECT_EQ(ReadBytes(Path(L"save dir\\deep\\a\\b\\c\\d.txt")), "deep");
  // The packed tools and the folder they are unpacked to are separate items, and both have to go.
  EXPECT_FALSE(Exists(Path(L"save dir\\7zTools.rbz")));
  EXPECT_FALSE(Exists(Path(L"save dir\\7zTools")));
}

TEST_F(SevenZipTest, AFileThatIsNoArchiveStillCountsAsUnpacked) {
  // 7-Zip ends with an error code, which is not read: the operation reports success with nothing
  // unpacked. The tools are gone all the same.
  MakeFolder(Path(L"out"));
  EXPECT_TRUE(CPubFunExt::DoUnZip7z(Archive(L"not_an_archive.zip"), Path(L"out")));
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(ListFolderW(Path(L"out"), entries));
  // An empty listing proves two things at once: nothing came out of the file, and no tools stayed
  // behind.
  EXPECT_TRUE(entries.empty());
}

TEST_F(SevenZipTest, FailuresBeforeTheRunWriteTheirLines) {
  const struct {
    const char* name;
    std::wstring archive, save;
    std::string line;
  } cases[] = {
      {"no archive given", L"", Path(L"out"), "ERROR DoUnZip7z szZipPath or szSavePath is empty."},
      {"no folder given", Archive(L"tree.zip"), L"", "ERROR DoUnZip7z szZipPath or szSavePath is empty."},
      {"missing archive", Archive(L"missing.7z"), Path(L"out"), "ERROR DoUnZip7z szZipPath not exist."},
      {"folder on a missing drive", Archive(L"tree.zip"), L"Q:\\QOR", "ERROR DoUnZip7z mkdir faield,Q:\\QOR."},
  };
  for (const auto& c : cases) {
    LogCapture log;
    EXPECT_FALSE(CPubFunExt::DoUnZip7z(c.archive, c.save)) << c.name;
    // The whole log is compared, so a second message after the first failure would show.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{c.line}) << c.name;
  }
  // Three of the cases name this folder or fail without it; its absence shows that the input is
  // checked before anything is created.
  EXPECT_FALSE(Exists(Path(L"out")));
}

TEST_F(SevenZipTest, ARunCutOffDeletesItsFolderButNeverARoot) {
  // No time at all: every run is cut off.
  MakeFolder(Path(L"out"));
  // The cut-off run deletes the folder as a whole, including files that were there before it
  // started.
  WriteBytes(Path(L"out\\earlier.txt"), "e");
  LogCapture log;
  EXPECT_FALSE(CPubFunExt::DoUnZip7z(Archive(L"tree.zip"), Path(L"out"), 0));
  EXPECT_TRUE(log.Has("ERROR [CDownloadLib][UnCompressFile] Unzip time out:[" + WideToUtf8(Archive(L"tree.zip")) + "]"))
      << log.Dump();
  EXPECT_FALSE(Exists(Path(L"out")));

  // The first half needs no second drive and has already been checked when this skips.
  if (!IsDirectoryW(L"D:\\")) GTEST_SKIP() << "the prefix has no D: drive";
  // The marker stands for the other contents of the drive, and the process number keeps parallel
  // runs apart.
  const std::wstring marker = L"D:\\qor-7z-marker-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
  WriteBytes(marker, "m");
  EXPECT_FALSE(CPubFunExt::DoUnZip7z(Archive(L"not_an_archive.zip"), L"D:\\", 0));
  EXPECT_EQ(ReadBytes(marker), "m");
  // Sparing the root does not spare the tools: their folder is still removed from it.
  EXPECT_FALSE(Exists(L"D:\\7zTools"));
  DeleteFileW(marker.c_str());
}

}  // namespace
