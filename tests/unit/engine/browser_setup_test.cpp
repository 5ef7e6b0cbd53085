// The browser-extension and input-driver steps: the Chrome build chosen by the installed Chrome and
// the divide, the copy of its files, and the helper programs started from an install folder with
// blanks.
#include "engine/browser_setup.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "product_machine.h"
#include "telemetry/device_info.h"
#include "temp_folder.h"
#include "util/file_utils.h"
#include "util/ini_utils.h"
#include "util/string_utils.h"

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

constexpr wchar_t kBeaconKey[] = L"SOFTWARE\\Google\\Chrome\\BLBeacon";

// The current user's Chrome version for a test, removed afterwards (the test machine has no Chrome).
class ChromeBeacon {
 public:
  ChromeBeacon() { RegDeleteKeyExW(HKEY_CURRENT_USER, kBeaconKey, KEY_WOW64_64KEY, 0); }
  ~ChromeBeacon() { RegDeleteKeyExW(HKEY_CURRENT_USER, kBeaconKey, KEY_WOW64_64KEY, 0); }
  void Set(const std::wstring& version) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kBeaconKey, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                   static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
};

class BrowserSetupTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    m_install = Path(L"Program Files\\QOR");
    MakeFolder(Path(L"Program Files"));
    MakeFolder(m_install);
    MakeFolder(m_install + L"\\Config");
  }
  void Configure(const std::string& extensions) {
    WriteBytes(m_install + L"\\Config\\RPAConfig.ini",
               "[Extensions]\r\n" + extensions +
                   "ChromeVersionV3=3.1\r\nChromeIDV3=idv3\r\nChromeVersionV2=2.9\r\nChromeIDV2=idv2\r\n"
                   "[Install]\r\nChrome=ChromeExt.exe\r\nEdge=EdgeExt.exe\r\n");
  }
  std::wstring m_install;
  ChromeBeacon m_beacon;
};

TEST(ChromeMajorVersionOfTest, Texts) {
  const struct {
    const wchar_t* text;
    bool number;
    int major;
  } cases[] = {
      {L"120.0.6099.71", true, 120}, {L"88", true, 88}, {L"91.x", true, 91},
      {L"beta.1", false, 0},         {L".5", false, 0}, {L"99999999999.1", false, 0},
  };
  for (const auto& c : cases) {
    int major = 0;
    EXPECT_EQ(ChromeMajorVersionOf(c.text, major), c.number) << WideToUtf8(c.text);
    if (c.number) {
      EXPECT_EQ(major, c.major) << WideToUtf8(c.text);
    }
  }
}

TEST_F(BrowserSetupTest, TheChromeBuildFollowsTheInstalledChromeAndTheDivide) {
  const struct {
    const char* name;
    const wchar_t* chrome;  // null: no Chrome
    const char* divide;     // "" : no key
    int version;
    const wchar_t* build;
  } cases[] = {
      {"no Chrome, no divide", nullptr, "", 1, L"3.1"},
      {"no Chrome, divide 90", nullptr, "InstallDivide=90\r\n", 91, L"3.1"},
      {"Chrome 88, divide 90", L"88.0.4324.150", "InstallDivide=90\r\n", 88, L"2.9"},
      {"Chrome 90, divide 90", L"90.0.1", "InstallDivide=90\r\n", 90, L"2.9"},
      {"Chrome 91, divide 90", L"91.0.1", "InstallDivide=90\r\n", 91, L"3.1"},
      {"unreadable version", L"beta", "InstallDivide=90\r\n", 91, L"3.1"},
  };
  for (const auto& c : cases) {
    Configure(c.divide);
    if (c.chrome != nullptr) m_beacon.Set(c.chrome);
    LogCapture log;
    EXPECT_EQ(InstallWindow::getChromeVersion(m_install), c.version) << c.name;
    EXPECT_EQ(log.Has("NOTICE [InstallWindow::getChromeVersion] get chrome version exception"),
              std::wstring(c.chrome == nullptr ? L"" : c.chrome) == L"beta")
        << c.name;
    EXPECT_TRUE(InstallWindow::prepareInstallChrome(m_install)) << c.name;
    const std::wstring config = m_install + L"\\Config\\RPAConfig.ini";
    EXPECT_EQ(ReadIniString(config, L"Extensions", L"ChromeVersion"), c.build) << c.name;
    EXPECT_EQ(ReadIniString(config, L"Extensions", L"ChromeID"), std::wstring(c.build) == L"3.1" ? L"idv3" : L"idv2")
        << c.name;
    RegDeleteKeyExW(HKEY_CURRENT_USER, kBeaconKey, KEY_WOW64_64KEY, 0);
  }
}

TEST_F(BrowserSetupTest, TheChosenBuildsFilesAreCopiedWithoutItsFolders) {
  Configure("InstallDivide=90\r\n");
  m_beacon.Set(L"88.0.1");
  const std::wstring extension = m_install + L"\\Plugin\\Com.Velmora.Extension.Chrome";
  CreateDirectoryTree((extension + L"\\v2\\locales").c_str());
  MakeFolder(extension + L"\\v3");
  WriteBytes(extension + L"\\v2\\manifest.json", "v2 manifest");
  WriteBytes(extension + L"\\v2\\background.js", "v2 script");
  WriteBytes(extension + L"\\v2\\locales\\en.json", "nested");
  WriteBytes(extension + L"\\v3\\manifest.json", "v3 manifest");
  WriteBytes(extension + L"\\manifest.json", "old build");
  EXPECT_TRUE(InstallWindow::prepareInstallChrome(m_install));
  EXPECT_EQ(ReadBytes(extension + L"\\manifest.json"), "v2 manifest");
  EXPECT_EQ(ReadBytes(extension + L"\\background.js"), "v2 script");
  EXPECT_FALSE(Exists(extension + L"\\locales"));
  EXPECT_FALSE(Exists(extension + L"\\en.json"));
}

TEST_F(BrowserSetupTest, HelperProgramsStartFromAFolderWithBlanks) {
  Configure("");
  const std::wstring stub = GetModuleFolderW() + L"stub_program.exe";
  const std::wstring setupPlugin = m_install + L"\\QORSetupPlugin.exe";
  const std::wstring chromeExt = m_install + L"\\Config\\ChromeExt.exe";
  const std::wstring edgeExt = m_install + L"\\Config\\EdgeExt.exe";
  const std::wstring driver = m_install + L"\\Plugin\\Com.Velmora.Driver.WinIO\\QORServiceWinio.exe";
  CreateDirectoryTree((m_install + L"\\Plugin\\Com.Velmora.Driver.WinIO").c_str());
  for (const std::wstring& program : {setupPlugin, chromeExt, edgeExt, driver}) {
    ASSERT_TRUE(CopyFileW(stub.c_str(), program.c_str(), FALSE));
  }
  const std::wstring record = Path(L"started.txt");
  SetEnvironmentVariableW(L"QOR_STUB_RECORD", record.c_str());
  EXPECT_EQ(installEdgePlugin(m_install), 1);
  EXPECT_EQ(installChromePlugin(m_install), 1);
  EXPECT_EQ(installPS2Driver(m_install), 1);
  EXPECT_EQ(installUSBDriver(m_install), 1);
  SetEnvironmentVariableW(L"QOR_STUB_RECORD", nullptr);

  const std::string install = WideToUtf8(m_install);
  const std::string language = GetUserLanguageCode();
  std::vector<std::string> expected = {
      "\"" + install + "/Config/EdgeExt.exe\" -install",
      "\"" + install + "/QORSetupPlugin.exe\" /edge_install /" + language + " /skins",
      "\"" + install + "/Config/ChromeExt.exe\" -install",
      "\"" + install + "/QORSetupPlugin.exe\" /chrome_install /" + language + " /skins",
      "\"" + install + "/Plugin/Com.Velmora.Driver.WinIO/QORServiceWinio.exe\" -winio",
      "\"" + install + "/Plugin/Com.Velmora.Driver.WinIO/QORServiceWinio.exe\" -rpadriverinput"};
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> started;
  ASSERT_TRUE(WaitUntil(
      [&] {
        started = SplitLines(ReadBytes(record));
        return started.size() >= expected.size();
      },
      20000));
  std::sort(started.begin(), started.end());
  EXPECT_EQ(started, expected);
  for (const wchar_t* image : {L"QORSetupPlugin.exe", L"ChromeExt.exe", L"EdgeExt.exe", L"QORServiceWinio.exe"}) {
    product::EndProcesses(image);
  }
  // A program that is not there.
  DeleteFileW(driver.c_str());
  EXPECT_EQ(installPS2Driver(m_install), 255);
}

}  // namespace
