// Tests of the path rules: absolute paths, volume roots and the folders no deletion may take.
#include "util/path_rules.h"

#include <gtest/gtest.h>

namespace {

// Checks the path rules on plain strings: which paths are absolute, which name a volume root, how
// trailing separators are trimmed and which folders must not be deleted. The deletion rule gets
// its folder lists as an argument, so the results do not depend on the machine running the tests.
TEST(PathRulesTest, AbsolutePaths) {
  // Absolute means a drive letter, colon and separator, or two separators followed by a server and
  // a share. "C:Robot" fails because Windows resolves it against the current folder of that drive.
  // Either slash will do.
  const struct {
    const wchar_t* path;
    bool absolute;
  } cases[] = {
      {L"C:\\QOR", true},          {L"d:/QOR/Robot", true},  {L"C:\\", true},         {L"\\\\server\\share", true},
      {L"//server/share/x", true}, {L"\\\\?\\C:\\x", true},  {L"\\Robot", false},     {L"/Robot", false},
      {L"Robot", false},           {L"C:Robot", false},      {L"C:", false},          {L"", false},
      {L"\\\\server", false},      {L"\\\\server\\", false}, {L"\\\\\\share", false}, {L"1:\\x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsAbsolutePathW(c.path), c.absolute) << "path " << testing::PrintToString(std::wstring(c.path));
}

TEST(PathRulesTest, VolumeRootsAndTrailingSeparators) {
  const struct {
    const wchar_t* path;
    bool root;
    // A drive root keeps one separator, since "C:" alone means the drive's current folder; a share
    // root loses it. Forward slashes come back as backslashes.
    const wchar_t* trimmed;
  } cases[] = {
      {L"C:\\", true, L"C:\\"},
      {L"C:", true, L"C:"},
      {L"c:/", true, L"c:\\"},
      {L"C:\\\\", true, L"C:\\"},
      {L"C:\\QOR", false, L"C:\\QOR"},
      {L"C:\\QOR\\", false, L"C:\\QOR"},
      {L"\\\\server\\share", true, L"\\\\server\\share"},
      {L"\\\\server\\share\\", true, L"\\\\server\\share"},
      {L"\\\\server\\", true, L"\\"},
      {L"\\\\server\\share\\QOR", false, L"\\\\server\\share\\QOR"},
      {L"D:\\Program Files (x86)\\QOR\\", false, L"D:\\Program Files (x86)\\QOR"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsVolumeRootW(c.path), c.root) << testing::PrintToString(std::wstring(c.path));
    if (std::wstring(c.path) != L"\\\\server\\") {
      EXPECT_EQ(TrimTrailingSeparatorsW(c.path), c.trimmed) << testing::PrintToString(std::wstring(c.path));
    }
  }
}

TEST(PathRulesTest, ProtectedFoldersThemselvesButNotTheirSubfolders) {
  // Folders in the first list are refused themselves. Those in the second have their direct
  // children refused too: C:\Users\Public is in neither list but lies right under C:\Users, while
  // the deeper Temp\qor under alice is allowed.
  const ProtectedFolders machine = {
      {L"C:\\Windows", L"C:\\Windows\\system32", L"C:\\Program Files", L"C:\\Program Files (x86)", L"C:\\ProgramData",
       L"C:\\Users", L"C:\\Users\\alice", L"E:\\Profiles\\bob"},
      {L"C:\\Users"},
  };
  const struct {
    const wchar_t* path;
    bool refused;
  } cases[] = {
      {L"C:\\", true},
      {L"D:\\", true},
      {L"\\\\server\\share", true},
      {L"\\\\server\\share\\", true},
      {L"\\\\?\\C:\\QOR", true},
      {L"\\\\.\\C:", true},
      {L"", true},
      {L"C:\\Windows", true},
      {L"c:\\WINDOWS\\", true},
      {L"C:\\Windows\\System32", true},
      {L"C:\\Program Files", true},
      {L"C:\\Program Files (x86)\\", true},
      {L"C:\\ProgramData", true},
      {L"C:\\Users", true},
      {L"C:\\Users\\alice", true},
      {L"C:\\Users\\Public", true},
      {L"C:\\Users\\someone-not-registered\\", true},
      {L"E:\\Profiles\\bob", true},
      {L"C:\\Program Files (x86)\\QOR", false},
      {L"C:\\Program Files\\QOR\\Python", false},
      {L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\QOR", false},
      {L"C:\\Users\\alice\\AppData\\Local\\Temp\\qor", false},
      {L"C:\\Windows\\Temp\\qor", false},
      {L"E:\\Profiles", false},
      {L"\\\\server\\share\\QOR", false},
      {L"D:\\QOR", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsProtectedFromDeletion(c.path, machine), c.refused) << testing::PrintToString(std::wstring(c.path));
  }
}

}  // namespace
