// Tests of the install folder's checks, its creation and the access lists an install leaves on it.
#include "engine/install_folder.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/folder_access.h"
#include "engine/task_file.h"
#include "log_capture.h"
#include "temp_folder.h"
#include "util/file_utils.h"
#include "util/string_utils.h"

namespace {

TEST(InstallFolderRuleTest, APathsLevelsRunFromItsRootDown) {
  struct Case {
    const wchar_t* path;
    std::vector<std::wstring> levels;
  };
  const Case cases[] = {
      {L"D:\\Program Files (x86)\\QOR", {L"D:\\", L"D:\\Program Files (x86)", L"D:\\Program Files (x86)\\QOR"}},
      {L"C:\\a\\\\b\\", {L"C:\\", L"C:\\a", L"C:\\a\\\\b"}},
      {L"C:/a", {L"C:\\", L"C:/a"}},
      {L"C:\\", {L"C:\\"}},
      {L"\\\\server\\share\\QOR", {L"\\\\server\\share\\", L"\\\\server\\share\\QOR"}},
      {L"\\\\server\\share", {L"\\\\server\\share\\"}},
      {L"QOR", {}},
      {L"\\QOR", {}},
      {L"\\\\?\\C:\\QOR", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(PathLevels(c.path), c.levels) << WideToUtf8(c.path);
}

TEST(InstallFolderRuleTest, OnlyTheAdministratorsOwnersAreTrusted) {
  EXPECT_TRUE(IsTrustedFolderOwner(L"S-1-5-32-544", {}));
  EXPECT_TRUE(IsTrustedFolderOwner(L"S-1-5-18", {}));
  EXPECT_TRUE(IsTrustedFolderOwner(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", {}));
  EXPECT_FALSE(IsTrustedFolderOwner(L"S-1-5-21-1004336348-1177238915-682003330-1001", {}));  // a user
  EXPECT_FALSE(IsTrustedFolderOwner(L"S-1-5-32-545", {}));                                   // Users
  EXPECT_FALSE(IsTrustedFolderOwner(L"", {L""}));
  EXPECT_TRUE(IsTrustedFolderOwner(L"S-1-5-21-0-0-0-1000", {L"S-1-5-21-0-0-0-1000"}));
}

TEST(InstallFolderRuleTest, TheFoldersOfServiceProgramsAndTheWayToThem) {
  EXPECT_EQ(AdministeredFolders(
                {L"\\QORWatchService.exe", L"\\Plugin\\Driver\\a.sys", L"\\Plugin\\Driver\\b.sys", L"/Tools/x.exe"}),
            (std::vector<std::wstring>{L"", L"\\Plugin", L"\\Plugin\\Driver", L"\\Tools"}));
  // Nothing outside the install folder: a climbing path, and one that would name a sibling of it.
  EXPECT_EQ(AdministeredFolders({L"\\..\\Other\\x.exe", L"sibling.exe", L""}), std::vector<std::wstring>{});
}

// The owner of a file or folder as SID text, read here without the code under test.
std::wstring OwnerOf(const std::wstring& path) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                            &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  wchar_t* text = nullptr;
  std::wstring result;
  if (ConvertSidToStringSidW(owner, &text)) {
    result = text;
    LocalFree(text);
  }
  LocalFree(descriptor);
  return result;
}

std::optional<TaskFile> SampleTaskFile() {
  std::string text;
  if (ReadWholeFile(GetModuleFolderW() + L"release\\RPA_Setup_Mini_Data_en.task", text) < 1) return std::nullopt;
  return TaskFile::Parse(text);
}

TEST(InstallFolderRuleTest, TheSampleReleasesServicesAndDriver) {
  const std::optional<TaskFile> file = SampleTaskFile();
  ASSERT_TRUE(file.has_value());
  const std::vector<std::wstring> services{L"\\QORWatchService.exe", L"\\QORAssistService.exe",
                                           L"\\QORUnattendService.exe", L"\\QORAppService.exe"};
  std::vector<std::wstring> x64 = services;
  x64.push_back(L"\\Plugin\\Com.Velmora.Driver.WinIO\\WinIo64.sys");
  std::vector<std::wstring> x86 = services;
  x86.push_back(L"\\Plugin\\Com.Velmora.Driver.WinIO\\WinIo32.sys");
  EXPECT_EQ(ServiceProgramPaths(*file, true), x64);
  EXPECT_EQ(ServiceProgramPaths(*file, false), x86);
}

class InstallFolderTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    SetAccessListRecorder([this](const std::wstring& path, const AccessList& list, bool isGrant) {
      // A grant puts its entry into the list the object had.
      const auto known = m_lists.find(path);
      m_lists[path] =
          isGrant ? WithEntry(known == m_lists.end() ? AccessList{} : known->second, list.entries[0]) : list;
    });
  }
  void TearDown() override {
    SetAccessListRecorder(nullptr);
    TempFolderTest::TearDown();
  }

  // The final list of the object at path below root, from what was set on root and below it.
  AccessList FinalListOf(const std::wstring& root, const std::wstring& relative) const {
    AccessList final;
    std::wstring path = root;
    const std::vector<std::wstring> parts = SplitAnyW(relative.c_str(), L"\\");
    for (size_t i = 0; i <= parts.size(); ++i) {
      if (i > 0) {
        if (parts[i - 1].empty()) continue;
        path += L"\\" + parts[i - 1];
      }
      const auto own = m_lists.find(path);
      const bool isFolder = i < parts.size() || IsDirectoryW(path.c_str());
      final = FinalList(final, isFolder, own == m_lists.end() ? nullptr : &own->second);
    }
    return final;
  }
  // What Users may do with the object at relative below root.
  UsersRights Rights(const std::wstring& root, const std::wstring& relative) const {
    const size_t cut = relative.find_last_of(L'\\');
    const std::wstring folder = cut == std::wstring::npos ? L"" : relative.substr(0, cut);
    return RightsOfUsers(FinalListOf(root, relative), FinalListOf(root, folder));
  }

  std::map<std::wstring, AccessList> m_lists;
};

TEST_F(InstallFolderTest, MissingLevelsAreMadeAdministeredBeforeAnythingGoesIn) {
  const InstallFolder folder =
      InstallFolder::Prepare(Path(L"Data\\Program Files (x86)\\QOR"), BuildTrustedFolderOwners());
  ASSERT_TRUE(folder.valid());
  EXPECT_EQ(folder.path(), Path(L"Data\\Program Files (x86)\\QOR"));
  EXPECT_TRUE(IsDirectoryW(folder.path().c_str()));
  const std::map<std::wstring, AccessList> expected{
      {Path(L"Data"), AdministeredFolderAccess()},
      {Path(L"Data\\Program Files (x86)"), AdministeredFolderAccess()},
      {Path(L"Data\\Program Files (x86)\\QOR"), AdministeredFolderAccess()},
  };
  EXPECT_EQ(m_lists, expected);
}

TEST_F(InstallFolderTest, FoldersAUserCouldHaveMadeOrLinkedAreRefusedAndNothingIsWritten) {
  MakeFolder(Path(L"Elsewhere"));
  WriteBytes(Path(L"file"), "x");
  MakeFolder(Path(L"Existing"));
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  const bool linked = MakeUnixLink(Path(L"Link"), Path(L"Elsewhere"));
  struct Case {
    std::wstring path;
    InstallFolderRefusal refusal;
    std::vector<std::wstring> trusted;
  };
  const std::vector<std::wstring> trusted = BuildTrustedFolderOwners();
  std::vector<Case> cases{
      {L"C:\\", InstallFolderRefusal::kSystemFolder, trusted},
      {L"C:\\.", InstallFolderRefusal::kSystemFolder, trusted},
      {windows, InstallFolderRefusal::kSystemFolder, trusted},
      {std::wstring(windows) + L"\\..\\Program Files", InstallFolderRefusal::kSystemFolder, trusted},
      {L"QOR", InstallFolderRefusal::kNotAbsolute, trusted},
      {Path(L"file\\QOR"), InstallFolderRefusal::kNotFolder, trusted},
      // Wine reports the user as every folder's owner, as Windows does for one a user made: the
      // folder itself, or one above it.
      {Path(L"Existing"), InstallFolderRefusal::kUntrustedOwner, {}},
      {Path(L"Existing\\QOR"), InstallFolderRefusal::kUntrustedOwner, {}},
  };
  if (linked) {
    cases.push_back({Path(L"Link"), InstallFolderRefusal::kReparsePoint, trusted});
    cases.push_back({Path(L"Link\\QOR"), InstallFolderRefusal::kReparsePoint, trusted});
  }
  for (const Case& c : cases) {
    LogCapture log;
    const InstallFolder folder = InstallFolder::Prepare(c.path, c.trusted);
    EXPECT_FALSE(folder.valid()) << WideToUtf8(c.path);
    EXPECT_EQ(folder.refusal(), c.refusal) << WideToUtf8(c.path);
    ASSERT_EQ(log.Lines().size(), 1u) << WideToUtf8(c.path);
    EXPECT_EQ(log.Lines()[0].rfind("ERROR [InstallFolder] ", 0), 0u) << log.Lines()[0];
  }
  EXPECT_TRUE(m_lists.empty());
  EXPECT_FALSE(Exists(Path(L"Elsewhere\\QOR")));
  if (linked) {
    EXPECT_TRUE(RemoveUnixLink(Path(L"Link")));
  } else {
    GTEST_LOG_(WARNING) << "no folder link could be made here: the link cases did not run";
  }
  EXPECT_FALSE(Exists(Path(L"Existing\\QOR")));
  // The same existing folder is taken as it is when its owner (and the owner of the levels above
  // it) is trusted.
  EXPECT_TRUE(InstallFolder::Prepare(Path(L"Existing"), {OwnerOf(Path(L"Existing"))}).valid());
}

// The sample release's services and driver, installed below a folder the installer made: what a
// member of Users may do afterwards with the product's files and with the programs that run as
// LocalSystem.
TEST_F(InstallFolderTest, UsersMayChangeTheProductsFilesButNoProgramThatRunsAsLocalSystem) {
  const std::optional<TaskFile> file = SampleTaskFile();
  ASSERT_TRUE(file.has_value());
  const std::vector<std::wstring> programs = ServiceProgramPaths(*file, true);
  const InstallFolder folder = InstallFolder::Prepare(Path(L"QOR"), BuildTrustedFolderOwners());
  ASSERT_TRUE(folder.valid());
  const std::wstring root = folder.path();
  for (const wchar_t* made : {L"\\Config", L"\\Studio", L"\\Plugin", L"\\Plugin\\Com.Velmora.Driver.WinIO",
                              L"\\Plugin\\Com.Velmora.Func.IE"}) {
    MakeFolder(root + made);
  }
  for (const std::wstring& program : programs) WriteBytes(root + program, "MZ");
  WriteBytes(root + L"\\Config\\RPAConfig.ini", "[Language]\r\n");
  WriteBytes(root + L"\\Studio\\QORStudio.exe", "MZ");
  WriteBytes(root + L"\\Plugin\\Com.Velmora.Func.IE\\QORComServer.dll", "MZ");

  ASSERT_TRUE(folder.GrantUsersAccess(programs));

  const UsersRights modify{true, true, true, true, false, false};
  for (const wchar_t* productFile : {L"\\Config\\RPAConfig.ini", L"\\Studio\\QORStudio.exe", L"\\Config",
                                     L"\\Plugin\\Com.Velmora.Func.IE\\QORComServer.dll"}) {
    EXPECT_EQ(Rights(root, productFile), modify) << WideToUtf8(productFile);
  }
  const UsersRights readAndRun{true, false, true, false, false, false};
  EXPECT_EQ(Rights(root, L""), readAndRun) << "the install folder";
  for (const std::wstring& program : programs) {
    EXPECT_EQ(Rights(root, program), readAndRun) << WideToUtf8(program);
    const std::wstring programFolder = program.substr(0, program.find_last_of(L'\\'));
    EXPECT_EQ(Rights(root, programFolder), readAndRun) << WideToUtf8(program) << "'s folder";
  }
  EXPECT_EQ(Rights(root, L"\\Plugin"), readAndRun) << "the way to the driver";
}

}  // namespace
