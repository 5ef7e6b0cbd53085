// The sample release installed for real under Wine: its "ins_task" and "end_task" run against a
// folder, then the uninstall document carried in the program removes what it should.
#include <windows.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pub_inst.h"
#include "product_machine.h"
#include "registry_test_support.h"
#include "resource_ids.h"
#include "temp_folder.h"
#include "util/component_selection.h"
#include "util/file_utils.h"
#include "util/ini_utils.h"
#include "util/resource_text.h"
#include "util/scoped_handle.h"
#include "util/string_utils.h"

using regtest::kView64;

namespace {

using product::kDesktopLinks;
using product::kServices;
using product::kUninstallKey;
using product::kWaitMs;
using product::Processes;
using product::ServiceExists;

std::wstring Text(const std::wstring& key, const std::wstring& name) { return product::RegText(key, name); }

class SampleReleaseTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    m_install = Path(L"QOR");
    CleanMachine();
  }
  void TearDown() override {
    CleanMachine();
    SetComponentSelected("studio", false);
    SetComponentSelected("assist", false);
    SetComponentSelected("unattend", false);
    SetPackageVersion("");
    TempFolderTest::TearDown();
  }
  static void CleanMachine() { product::CleanMachine(); }
  std::string RunList(const TaskFile& file, const char* list, HeldPackage* package = nullptr) {
    std::string result;
    CPubInst::DealwithTask(m_install, nullptr, result, file.List(list), nullptr, package);
    return result;
  }

  std::wstring m_install;
  regtest::KeyGuard m_keys{product::InstallKeys()};
};

TEST_F(SampleReleaseTest, InstallsAndTheUninstallDocumentRemovesIt) {
  SetComponentSelected("studio", true);
  SetComponentSelected("assist", true);
  SetComponentSelected("unattend", false);
  SetPackageVersion("2026.1.0");
  std::string text;
  ASSERT_GT(ReadWholeFile(GetModuleFolderW() + L"release\\RPA_Setup_Mini_Data_en.task", text), 0u);
  const std::optional<TaskFile> file = TaskFile::Parse(text);
  ASSERT_TRUE(file.has_value());
  // The package, held as the install holds the one it downloaded.
  ASSERT_TRUE(CopyFileW((GetModuleFolderW() + L"release\\RPASetupData_x64.rbz").c_str(),
                        Path(L"RPASetupData.rbz").c_str(), FALSE));
  HeldPackage package{ScopedKernelHandle(CreateFileW(Path(L"RPASetupData.rbz").c_str(), GENERIC_READ | DELETE,
                                                     FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)),
                      Path(L"RPASetupData.rbz")};
  ASSERT_TRUE(package.handle);
  ASSERT_TRUE(CreateDirectoryTree(m_install.c_str()));

  EXPECT_EQ(RunList(*file, kInsTaskList, &package), "{\"index\":2,\"ret\":1}\n");
  EXPECT_TRUE(FileExistsW(m_install + L"\\Studio-X64\\RPAStudio.exe"));
  EXPECT_FALSE(Exists(Path(L"RPASetupData.rbz")));  // deleted after the unpack
  EXPECT_NE(ReadBytes(m_install + L"\\Config\\RPACodeInfo.ini").find("channel_no="), std::string::npos);
  // The prerequisite installer ran with its arguments.
  EXPECT_TRUE(WaitUntil([&] { return Exists(m_install + L"\\Tools\\QORPrereq.exe.started"); }, kWaitMs));
  EXPECT_NE(ReadBytes(m_install + L"\\Tools\\QORPrereq.exe.started").find("  /install /quiet /norestart"),
            std::string::npos);

  // The driver file is no real driver: its service cannot start, the list goes on, and the services
  // started after it make the list's result a success.
  EXPECT_EQ(RunList(*file, kEndTaskList), "{\"index\":30,\"ret\":1}\n");
  WaitUntil([] { return Processes(L"regsvr32.exe").empty(); }, kWaitMs);
  DWORD state = 0;
  EXPECT_TRUE(ServiceExists(L"QORWatchService", &state));
  EXPECT_EQ(state, static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_TRUE(ServiceExists(L"QORAssistService", &state));
  EXPECT_EQ(state, static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_FALSE(ServiceExists(L"QORUnattendService"));  // component not chosen
  EXPECT_FALSE(ServiceExists(L"QORAppService"));       // never
  EXPECT_EQ(Text(L"SOFTWARE\\VUD2020", L"RPAPath"), m_install);
  EXPECT_EQ(Text(L"SOFTWARE\\VUD2020", L"RPAVersion"), L"2026.1.0");
  EXPECT_EQ(Text(L"SOFTWARE\\VUD2020", L"RPAMainVersion"), L"2026");
  EXPECT_EQ(Text(kUninstallKey, L"DisplayIcon"), m_install + L"\\RPA4.ico");
  EXPECT_EQ(Text(kUninstallKey, L"UninstallString"), m_install + L"\\QORUnInstall.exe");
  EXPECT_TRUE(FileExistsW(CPubInst::GetDesktopLinkPath(L"QOR Studio.lnk")));
  EXPECT_TRUE(FileExistsW(CPubInst::GetDesktopLinkPath(L"QOR FrontRobot.lnk")));
  EXPECT_FALSE(FileExistsW(CPubInst::GetDesktopLinkPath(L"QOR BackRobot.lnk")));
  EXPECT_TRUE(FileExistsW(CPubInst::GetStartMenuFolder() + L"QOR UnInstall.lnk"));
  const auto autostart = regtest::ReadRaw(product::kRunKey, kView64, L"QOR FrontRobot");
  ASSERT_TRUE(autostart.has_value());
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(autostart->bytes.data())),
            L"\"" + m_install + L"\\Robot\\QORAssistRobot.exe\"");
  EXPECT_EQ(ReadIniString(m_install + L"\\Config\\RPAAssistService.ini", L"QORAssistRobot.exe", L"Watch"), L"1");
  EXPECT_EQ(ReadIniString(m_install + L"\\Config\\RPAAssistService.ini", L"Obsolete", L"old"), L"");
  EXPECT_TRUE(IsDirectoryW((m_install + L"\\Logs").c_str()));
  EXPECT_TRUE(WaitUntil([&] { return Exists(m_install + L"\\Robot\\QORAssistRobot.exe.started"); }, kWaitMs));
  EXPECT_NE(ReadBytes(m_install + L"\\Robot\\QORAssistRobot.exe.started").find(" /autostart"), std::string::npos);

  // A prerequisite installer ends by itself; the stub standing in for it has to be ended.
  product::EndProcesses(L"QORPrereq.exe");
  // The uninstall document of the program, then the folder cleared, as the uninstall does.
  const std::optional<TaskFile> uninstall = TaskFile::Parse(ReadResourceText("CONFIG", IDR_UNINSTALL_TASKS));
  ASSERT_TRUE(uninstall.has_value());
  EXPECT_EQ(RunList(*uninstall, kUninstallTaskList), "{\"index\":138,\"ret\":1}\n");
  EXPECT_TRUE(CPubInst::DoClearInstPath(m_install));
  for (const wchar_t* service : kServices) EXPECT_FALSE(ServiceExists(service)) << WideToUtf8(service);
  EXPECT_FALSE(regtest::KeyExists(L"SOFTWARE\\VUD2020", kView64));
  EXPECT_FALSE(regtest::KeyExists(kUninstallKey, kView64));
  EXPECT_FALSE(FileExistsW(CPubInst::GetDesktopLinkPath(L"QOR Studio.lnk")));
  EXPECT_FALSE(FileExistsW(CPubInst::GetDesktopLinkPath(L"QOR FrontRobot.lnk")));
  EXPECT_FALSE(regtest::ReadRaw(product::kRunKey, kView64, L"QOR FrontRobot").has_value());
  EXPECT_TRUE(Processes(L"QORAssistRobot.exe").empty());
  // What stays, by design: the Python folder (kept by the clean-up) with its content.
  std::vector<FolderEntry> left;
  ASSERT_TRUE(ListFolderW(m_install, left));
  std::vector<std::wstring> names;
  for (const FolderEntry& entry : left) names.push_back(entry.name);
  EXPECT_EQ(names, std::vector<std::wstring>{L"Python"});
}

}  // namespace
