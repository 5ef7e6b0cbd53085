// Tests of the shortcut operations: link files read back through the shell, their flag byte, the
// start-menu folders.
#include "engine/shortcut_ops.h"

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "util/file_utils.h"

namespace {

// Runs the shortcut operations against the real desktop and start menu, then checks what they
// leave on disk. Links made by DoAddShortCut are read as raw bytes to examine the run-as-admin
// flag and loaded through the shell to see where they point. The fixture supplies a dummy target
// in a temporary folder and remembers desktop links so that TearDown can delete them. Expected
// folder paths come from a direct shell query, which gives an empty string on failure, so tests
// assert on it before building on it.
std::wstring ShellFolder(int csidl) {
  wchar_t buffer[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, buffer, csidl, FALSE)) return {};
  return buffer;
}

// The target a saved link leads to, read through the shell; "" when it cannot be loaded.
std::wstring LinkTarget(const std::wstring& linkPath) {
  std::wstring target;
  // Returns before CoUninitialize is reached, because only a successful CoInitializeEx has to be
  // balanced by it.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return target;
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* file = nullptr;
    // Loading goes through a second interface of the same object: IPersistFile reads the link
    // file, after which IShellLinkW can report the target.
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      wchar_t buffer[MAX_PATH] = {};
      if (SUCCEEDED(file->Load(linkPath.c_str(), STGM_READ)) &&
          SUCCEEDED(link->GetPath(buffer, MAX_PATH, nullptr, 0))) {
        target = buffer;
      }
      file->Release();
    }
    link->Release();
  }
  // Comes after both Release calls, since the interface pointers must not be used once COM has
  // been shut down on this thread.
  CoUninitialize();
  return target;
}

// A desktop link name no other process uses; the link is removed after the test.
class DesktopShortcutTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    m_target = Path(L"QORAssistStartPro.exe");
    // Two bytes are enough, as the tests compare the path stored in the link and do not start the
    // target.
    WriteBytes(m_target, "MZ");
  }
  // Desktop links lie outside the temporary folder and need their own removal. For a link that was
  // not created or is already deleted, DeleteFileW merely fails, and the result is ignored.
  void TearDown() override {
    for (const std::wstring& link : m_links) DeleteFileW(link.c_str());
    TempFolderTest::TearDown();
  }
  // In process 4242, "QOR Studio" becomes "QOR Studio 4242". The extension is left off because
  // DoDelShortCut takes the bare name.
  std::wstring Unique(const std::wstring& name) const { return name + L" " + std::to_wstring(GetCurrentProcessId()); }
  // Records the path before the test creates the file, so a link is still cleaned up when a later
  // assertion ends the test early.
  std::wstring DesktopLink(const std::wstring& name) {
    m_links.push_back(CShortcutOps::GetDesktopLinkPath(name + L".lnk"));
    return m_links.back();
  }

  std::wstring m_target;
  std::vector<std::wstring> m_links;
};

// A backslash is added where the folder lacks one and not doubled where it has one. An empty
// folder gives an empty result, not the bare file name.
TEST(ShortcutRulesTest, JoinFolderAndName) {
  EXPECT_EQ(JoinFolderAndName(L"C:\\Users\\a\\Desktop", L"x.lnk"), L"C:\\Users\\a\\Desktop\\x.lnk");
  EXPECT_EQ(JoinFolderAndName(L"C:\\Programs\\", L"QOR\\"), L"C:\\Programs\\QOR\\");
  EXPECT_EQ(JoinFolderAndName(L"", L"x.lnk"), L"");
}

TEST_F(DesktopShortcutTest, DesktopLinkPathIsInTheUsersDesktop) {
  const std::wstring desktop = ShellFolder(CSIDL_DESKTOPDIRECTORY);
  ASSERT_FALSE(desktop.empty());
  EXPECT_EQ(CShortcutOps::GetDesktopLinkPath(L"QOR Studio.lnk"), desktop + L"\\QOR Studio.lnk");
}

TEST_F(DesktopShortcutTest, RunAsAdminLinkHasTheFlagByte) {
  const std::wstring link = DesktopLink(Unique(L"QOR\u524D\u53F0\u673A\u5668\u4EBA"));  // QOR前台机器人
  ASSERT_TRUE(CShortcutOps::DoAddShortCut(m_target, link, true));
  const std::string bytes = ReadBytes(link);
  // Fatal on purpose: the next line indexes the string at this offset.
  ASSERT_GT(bytes.size(), static_cast<size_t>(kRunAsAdminByteOffset));
  EXPECT_EQ(static_cast<unsigned char>(bytes[kRunAsAdminByteOffset]), 0x20);
  // Ignores case, as Windows paths do. A link that cannot be loaded yields "" and fails here as
  // well.
  EXPECT_EQ(_wcsicmp(LinkTarget(link).c_str(), m_target.c_str()), 0) << LinkTarget(link).size();
}

TEST_F(DesktopShortcutTest, LinkWithoutRunAsAdminIsLeftAsSaved) {
  const std::wstring link = DesktopLink(Unique(L"QOR Studio"));
  ASSERT_TRUE(CShortcutOps::DoAddShortCut(m_target, link, false));
  const std::string bytes = ReadBytes(link);
  ASSERT_GT(bytes.size(), static_cast<size_t>(kRunAsAdminByteOffset));
  // Tests the flag bit alone, so other bits of the byte may have any value.
  EXPECT_EQ(static_cast<unsigned char>(bytes[kRunAsAdminByteOffset]) & kRunAsAdminByte, 0);
  EXPECT_EQ(_wcsicmp(LinkTarget(link).c_str(), m_target.c_str()), 0);
  // An existing link is overwritten.
  ASSERT_TRUE(CShortcutOps::DoAddShortCut(m_target, link, true));
  EXPECT_EQ(static_cast<unsigned char>(ReadBytes(link)[kRunAsAdminByteOffset]), 0x20);
}

TEST_F(DesktopShortcutTest, EmptyPathsFail) {
  EXPECT_FALSE(CShortcutOps::DoAddShortCut(L"", Path(L"x.lnk"), true));
  EXPECT_FALSE(CShortcutOps::DoAddShortCut(m_target, L"", true));
  // The call with an empty target must not leave a link file behind.
  EXPECT_FALSE(Exists(Path(L"x.lnk")));
}

TEST_F(DesktopShortcutTest, SaveIntoAMissingFolderFails) {
  EXPECT_FALSE(CShortcutOps::DoAddShortCut(m_target, Path(L"missing\\x.lnk"), true));
}

TEST_F(DesktopShortcutTest, DoDelShortCutDeletesOnlyTheDesktopLink) {
  const std::wstring name = Unique(L"QOR FrontRobot");
  const std::wstring link = DesktopLink(name);
  ASSERT_TRUE(CShortcutOps::DoAddShortCut(m_target, link, true));
  // Takes the bare name and has to arrive at the same path that DesktopLink built by appending
  // ".lnk".
  EXPECT_TRUE(CShortcutOps::DoDelShortCut(name));
  EXPECT_FALSE(Exists(link));
  EXPECT_TRUE(CShortcutOps::DoDelShortCut(name));  // none left
  EXPECT_FALSE(CShortcutOps::DoDelShortCut(L""));
}

TEST_F(DesktopShortcutTest, StartMenuFoldersAreCreatedWhenMissing) {
  const std::wstring programs = ShellFolder(CSIDL_COMMON_PROGRAMS);
  ASSERT_FALSE(programs.empty());
  const std::wstring current = programs + L"\\QOR\\";
  const std::wstring old = programs + L"\\KX-RPA10\\";
  // Both folders must be absent at the start, otherwise the directory checks below would not show
  // that the getters create them.
  RemoveTree(programs + L"\\QOR");
  RemoveTree(programs + L"\\KX-RPA10");

  EXPECT_EQ(CShortcutOps::GetStartMenuFolder(), current);
  EXPECT_TRUE(IsDirectoryW(current.c_str()));
  EXPECT_EQ(CShortcutOps::GetOldStartMenuFolder(), old);
  EXPECT_TRUE(IsDirectoryW(old.c_str()));
  // The returned folder ends in a backslash, so the link name is appended directly.
  const std::wstring link = CShortcutOps::GetStartMenuFolder() + L"QOR FrontRobot.lnk";
  EXPECT_TRUE(CShortcutOps::DoAddShortCut(m_target, link, true));
  EXPECT_EQ(_wcsicmp(LinkTarget(link).c_str(), m_target.c_str()), 0);

  RemoveTree(programs + L"\\QOR");
  RemoveTree(programs + L"\\KX-RPA10");
}

}  // namespace
