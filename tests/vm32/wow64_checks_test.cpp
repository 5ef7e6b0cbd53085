// What only the shipped 32-bit program meets on 64-bit Windows, checked from a 32-bit process the
// way the installer sees the machine: the WoW64 facts, and after the 32-bit install of the sample
// release (the 32-bit VM runs it first and names the install folder in QOR_VM32_INSTALL_FOLDER)
// where the registry views and the redirected folders put what it wrote.
#include <windows.h>
#include <shlobj.h>

#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include "engine/installed_platform.h"
#include "engine/package_config.h"
#include "product_machine.h"
#include "registry_test_support.h"
#include "util/file_utils.h"
#include "util/string_utils.h"
#include "util/system_info.h"

namespace {

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

std::wstring WindowsFolder() {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
  return std::wstring(folder, length);
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(Wow64Test, TheProgramIsA32BitProcessOn64BitWindows) {
  EXPECT_EQ(sizeof(void*), 4u);
  BOOL wow64 = FALSE;
  ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
  EXPECT_TRUE(wow64);
  SYSTEM_INFO native{};
  GetNativeSystemInfo(&native);
  EXPECT_EQ(native.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
  EXPECT_TRUE(Is64BitWindows());
}

TEST(Wow64Test, System32IsRedirectedToSysWow64AndSysnativeIsThe64BitFolder) {
  const std::wstring windows = WindowsFolder();
  wchar_t wow64Folder[MAX_PATH] = {};
  ASSERT_GT(GetSystemWow64DirectoryW(wow64Folder, MAX_PATH), 0u);
  EXPECT_EQ(Lower(wow64Folder), Lower(windows + L"\\syswow64"));
  EXPECT_FALSE(IsPE64((windows + L"\\System32\\kernel32.dll").c_str())) << "System32 is not redirected";
  EXPECT_FALSE(IsPE64((windows + L"\\SysWOW64\\kernel32.dll").c_str()));
  EXPECT_TRUE(IsPE64((windows + L"\\Sysnative\\kernel32.dll").c_str()));
}

TEST(Wow64Test, ProgramFilesOfA32BitProcessIsProgramFilesX86) {
  wchar_t programFiles[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles), S_OK);
  EXPECT_EQ(Lower(programFiles), Lower(L"C:\\Program Files (x86)"));
  EXPECT_EQ(GetDefaultInstallPath(L"C:\\"), L"C:\\Program Files (x86)\\QOR");
}

// After the install: each check names what it found.
class InstalledReleaseTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t folder[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"QOR_VM32_INSTALL_FOLDER", folder, MAX_PATH) == 0) {
      GTEST_SKIP() << "no install to check (QOR_VM32_INSTALL_FOLDER is not set)";
    }
    m_folder = folder;
  }

  std::wstring m_folder;
};

TEST_F(InstalledReleaseTest, TheQuickInstallWentToProgramFilesX86OfTheSystemDrive) {
  EXPECT_EQ(m_folder, L"C:\\Program Files (x86)\\QOR");
  EXPECT_TRUE(FileExists(m_folder + L"\\QORWatchService.exe"));
  EXPECT_FALSE(FileExists(L"C:\\Program Files\\QOR")) << "the install also landed in the 64-bit Program Files";
  EXPECT_EQ(product::RegText(L"SOFTWARE\\VUD2020", L"RPAPath"), m_folder);
}

// Where a key of the 32-bit view is stored: the WOW6432Node branch below SOFTWARE, or below
// SOFTWARE\Classes for the class registry.
std::wstring ThirtyTwoBitBranchOf(const std::wstring& key) {
  const std::wstring classes = L"SOFTWARE\\Classes\\";
  if (key.rfind(classes, 0) == 0) return classes + L"Wow6432Node\\" + key.substr(classes.size());
  return L"SOFTWARE\\Wow6432Node\\" + key.substr(std::wstring(L"SOFTWARE\\").size());
}

TEST_F(InstalledReleaseTest, ProductUninstallClassAndProtocolKeysAreInThe64BitViewOnly) {
  // The keys the quick install writes (its components: the designer and the attended robot).
  const wchar_t* const keys[] = {L"SOFTWARE\\VUD2020",
                                 product::kUninstallKey,
                                 L"SOFTWARE\\Classes\\.pro",
                                 L"SOFTWARE\\Classes\\QOR.pro",
                                 L"SOFTWARE\\Classes\\KXRPAStudioLauncher",
                                 L"SOFTWARE\\Classes\\KXRPARobotLauncher"};
  for (const wchar_t* key : keys) {
    EXPECT_TRUE(regtest::KeyExists(key, regtest::kView64)) << WideToUtf8(key) << " is missing in the 64-bit view";
    const std::wstring branch = ThirtyTwoBitBranchOf(key);
    EXPECT_FALSE(regtest::KeyExists(branch, regtest::kView64)) << WideToUtf8(branch) << " exists";
  }
}

TEST_F(InstalledReleaseTest, TheAutostartValueIsInWow6432NodeRunOnly) {
  const std::wstring name = L"QOR FrontRobot";
  const auto in32 = regtest::ReadRaw(ThirtyTwoBitBranchOf(product::kRunKey), regtest::kView64, name);
  const auto in64 = regtest::ReadRaw(product::kRunKey, regtest::kView64, name);
  ASSERT_TRUE(in32.has_value()) << "no autostart value in SOFTWARE\\WOW6432Node\\...\\Run";
  EXPECT_FALSE(in64.has_value()) << "the autostart value is also in the 64-bit Run key";
  const std::wstring command(reinterpret_cast<const wchar_t*>(in32->bytes.data()), in32->bytes.size() / 2 - 1);
  EXPECT_NE(command.find(m_folder + L"\\Robot\\QORAssistRobot.exe"), std::wstring::npos) << WideToUtf8(command);
}

TEST_F(InstalledReleaseTest, TheComServerWasRegisteredThroughTheSystemsRegsvr32) {
  // The 32-bit installer starts SysWOW64's regsvr32, which hands the 64-bit package's server on to
  // the 64-bit regsvr32, as Windows does: the server registers itself in the 64-bit view.
  const std::wstring dll = m_folder + L"\\Plugin\\Com.Velmora.Func.IE\\QORComServer.dll";
  ASSERT_TRUE(IsPE64(dll.c_str())) << "the 64-bit package's server";
  std::string log, loader;
  ASSERT_GT(ReadWholeFile(dll + L".log", log), 0u);
  ASSERT_GT(ReadWholeFile(dll + L".loader", loader), 0u);
  EXPECT_EQ(log, "register\n");
  std::string lower = loader;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(lower.find("\\system32\\regsvr32.exe 64\n"), std::string::npos) << loader;
}

TEST_F(InstalledReleaseTest, The64BitPackageWasInstalled) {
  EXPECT_TRUE(IsPE64((m_folder + L"\\QORWatchService.exe").c_str()));
  EXPECT_EQ(GetInstalledPlatform(), kPlatformX64);
}

TEST_F(InstalledReleaseTest, TheReleasesServicesAreRunning) {
  for (const wchar_t* service : {L"QORWatchService", L"QORAssistService"}) {
    DWORD state = 0;
    EXPECT_TRUE(product::ServiceExists(service, &state)) << WideToUtf8(service);
    EXPECT_EQ(state, static_cast<DWORD>(SERVICE_RUNNING)) << WideToUtf8(service);
  }
}

}  // namespace
