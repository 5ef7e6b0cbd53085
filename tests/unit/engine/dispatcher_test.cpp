// Tests of the task dispatcher's policy against a recording implementation of the operations: the
// per-name rules as tables, then lists in and calls, progress and result documents out.
#include "engine/dispatcher.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "util/json_utils.h"
#include "util/string_utils.h"

namespace {

const std::wstring kInstall = L"C:\\Program Files (x86)\\QOR";
const std::wstring kInstaller = L"C:\\Users\\u\\Downloads\\";

// Records every call as text, "Operation(arg|arg)", and fails the calls named in failing.
class RecordingOperations : public ITaskOperations {
 public:
  std::vector<std::string> calls;
  std::set<std::string> failing;
  bool is64 = true;
  std::wstring installerFolder = kInstaller;

  bool DoStopSevice(const std::wstring& n) override { return Call("DoStopSevice", {n}); }
  bool DoStartSevice(const std::wstring& n) override { return Call("DoStartSevice", {n}); }
  bool DoUninstService(const std::wstring& n) override { return Call("DoUninstService", {n}); }
  bool DoInstService(const std::wstring& p, const std::wstring& n) override { return Call("DoInstService", {p, n}); }
  bool InstallDriverService(const std::wstring& p, const std::wstring& n) override {
    return Call("InstallDriverService", {p, n});
  }
  bool DoKillEXE(const std::wstring& n) override { return Call("DoKillEXE", {n}); }
  bool DoRunExe(const std::wstring& p, const std::wstring& a) override { return Call("DoRunExe", {p, a}); }
  bool DoRegSvr(const std::wstring& p) override { return Call("DoRegSvr", {p}); }
  bool DoUnRegSvr(const std::wstring& p) override { return Call("DoUnRegSvr", {p}); }
  bool DoDelFile(const std::wstring& p) override { return Call("DoDelFile", {p}); }
  bool DoDelPath(const std::wstring& p) override { return Call("DoDelPath", {p}); }
  bool DoDeletePythonPath(const std::wstring& p) override { return Call("DoDeletePythonPath", {p}); }
  bool DoCreatePath(const std::wstring& p) override { return Call("DoCreatePath", {p}); }
  bool DoFileCopy(const std::wstring& s, const std::wstring& d) override { return Call("DoFileCopy", {s, d}); }
  bool DoFileRename(const std::wstring& p, const std::wstring& n) override { return Call("DoFileRename", {p, n}); }
  bool DoFileExist(const std::wstring& p) override { return Call("DoFileExist", {p}); }
  bool DoPathExist(const std::wstring& p) override { return Call("DoPathExist", {p}); }
  bool DoAddReg(const std::wstring& k, const std::wstring& n, const std::wstring& d) override {
    return Call("DoAddReg", {k, n, d});
  }
  bool DoDelRegKey(bool classesRoot, const std::wstring& k) override {
    return Call("DoDelRegKey", {classesRoot ? L"HKCR" : L"HKLM", k});
  }
  void DoAddAutoStart(const std::wstring& n, const std::wstring& p) override { Call("DoAddAutoStart", {n, p}); }
  void DoDelAutoStart(const std::wstring& n) override { Call("DoDelAutoStart", {n}); }
  bool DoAddShortCut(const std::wstring& t, const std::wstring& l, bool admin) override {
    return Call("DoAddShortCut", {t, l, admin ? L"admin" : L"user"});
  }
  bool DoDelShortCut(const std::wstring& n) override { return Call("DoDelShortCut", {n}); }
  std::wstring GetDesktopLinkPath(const std::wstring& l) override { return L"C:\\Desktop\\" + l; }
  std::wstring GetStartMenuFolder() override { return L"C:\\StartMenu\\QOR\\"; }
  bool DoUnZipFileSetupData(const HeldPackage& p, const std::wstring& s, TaskProgressCallback callback,
                            void* context) override {
    if (callback != nullptr && context != nullptr) callback(50, context);  // the unpacking's own report
    return Call("DoUnZipFileSetupData", {p.path, s});
  }
  bool DoDelHeldPackage(HeldPackage& p) override { return Call("DoDelHeldPackage", {p.path}); }
  bool DoUnZip7z(const std::wstring& z, const std::wstring& s) override { return Call("DoUnZip7z", {z, s}); }
  bool DoWriteConfig(const std::wstring& i, const std::wstring& s, const std::wstring& k,
                     const std::wstring& v) override {
    return Call("DoWriteConfig", {i, s, k, v});
  }
  bool DoDelConfigGroup(const std::wstring& i, const std::wstring& s) override {
    return Call("DoDelConfigGroup", {i, s});
  }
  void ReportInstallEvent(int type, const std::string& setupType, const std::string& message) override {
    calls.push_back("ReportInstallEvent(" + std::to_string(type) + "|" + setupType + "|" + message + ")");
  }
  void SaveChannelNo(const std::wstring& p) override { Call("SaveChannelNo", {p}); }
  bool Is64BitWindows() override { return is64; }
  std::wstring InstallerFolder() override { return installerFolder; }

 private:
  bool Call(const char* operation, std::initializer_list<std::wstring> arguments) {
    std::string call = std::string(operation) + "(";
    bool first = true;
    for (const std::wstring& argument : arguments) {
      call += (first ? "" : "|") + WideToUtf8(argument);
      first = false;
    }
    call += ")";
    calls.push_back(call);
    return failing.count(call) == 0;
  }
};

void RecordPercent(int percent, void* context) { static_cast<std::vector<int>*>(context)->push_back(percent); }

// Where the install holds the data package it downloaded.
const std::wstring kHeldPackage = L"C:\\ProgramData\\QORMiniSetup\\0f3a\\RPASetupData.rbz";

// Runs the list as the install does, holding the package at kHeldPackage unless holdsPackage is false.
std::string RunList(RecordingOperations& operations, const std::string& list, const ComponentFlags& components,
                    std::vector<int>* progress = nullptr, const std::wstring& installPath = kInstall,
                    bool holdsPackage = true) {
  const std::optional<Json::Value> tasks = TryParseJson(list);
  EXPECT_TRUE(tasks.has_value()) << list;
  HeldPackage package{{}, kHeldPackage};
  return RunTaskList(operations, installPath, tasks.value_or(Json::Value()), components,
                     progress != nullptr ? &RecordPercent : nullptr, progress, holdsPackage ? &package : nullptr);
}

const ComponentFlags kAll{true, true, true};
const ComponentFlags kNone{false, false, false};

// ---- the per-name rules ------------------------------------------------------------------------

TEST(DispatcherRulesTest, DriverFilesByProcessor) {
  EXPECT_EQ(DriverPathFor(L"WINIO", true), L"\\Plugin\\Com.Velmora.Driver.WinIO\\WinIo64.sys");
  EXPECT_EQ(DriverPathFor(L"winio", false), L"\\Plugin\\Com.Velmora.Driver.WinIO\\WinIo32.sys");
  EXPECT_EQ(DriverPathFor(L"RPADRIVERINPUT", true), L"\\Plugin\\Com.Velmora.Driver.WinIO\\RPADriverInput.x64.sys");
  EXPECT_EQ(DriverPathFor(L"RpaDriverInput", false), L"\\Plugin\\Com.Velmora.Driver.WinIO\\RPADriverInput.x32.sys");
  EXPECT_EQ(DriverPathFor(L"WINIO2", true), std::nullopt);
}

TEST(DispatcherRulesTest, RegistryDataByName) {
  const struct {
    const wchar_t* name;
    const wchar_t* value;
    std::string version;
    std::optional<std::wstring> data;
  } cases[] = {
      {L"DisplayIcon", L"\\RPA4.ico", "", kInstall + L"\\RPA4.ico"},
      {L"UninstallString", L"\\QORUnInstall.exe", "", kInstall + L"\\QORUnInstall.exe"},
      {L"AppUninstallString", L"\\x.exe", "", std::nullopt},
      {L"VelmoraExcelAddIn", L"x", "", std::nullopt},
      {L"RPAPath", L"", "", kInstall},
      {L"RPAVersion", L"ignored", "2026.1.0", L"2026.1.0"},
      {L"RPAVersion", L"", "", L"2026.1.0.32"},
      {L"RPAMainVersion", L"", "", L"2026"},
      {L"QORPath", L"", "", L""},
      {L"DisplayName", L"QOR", "", L"QOR"},
      {L"rpapath", L"lower case is any other name", "", L"lower case is any other name"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RegAddData(c.name, c.value, kInstall, c.version), c.data) << WideToUtf8(c.name);
  }
}

TEST(DispatcherRulesTest, CommandLineSplitAndShortcutMarks) {
  const RunExeCommand command = SplitRunExeCommand(L"\\Tools\\VC_redist.x64.exe /install /quiet /norestart");
  EXPECT_EQ(command.program, L"\\Tools\\VC_redist.x64.exe");
  EXPECT_EQ(command.arguments, L" /install /quiet /norestart");
  EXPECT_EQ(SplitRunExeCommand(L"\\a.exe").arguments, L"");
  EXPECT_EQ(SplitRunExeCommand(L"\\a.exe").program, L"\\a.exe");
  EXPECT_FALSE(ShortcutRunsAsAdmin(L"QOR Studio"));
  EXPECT_TRUE(ShortcutRunsAsAdmin(L"QOR FrontRobot"));
  EXPECT_TRUE(ShortcutRunsAsAdmin(L"qor studio"));
  EXPECT_TRUE(RegDelUsesClassesRoot(L"kxrpastudiolauncher"));
  EXPECT_TRUE(RegDelUsesClassesRoot(L"QOR.pro"));
  EXPECT_FALSE(RegDelUsesClassesRoot(L"VUD2020"));
}

TEST(DispatcherRulesTest, ComponentTests) {
  const struct {
    TaskType type;
    const wchar_t* name;
    ComponentFlags components;
    bool runs;
  } cases[] = {
      {TaskType::kInstService, L"QORAssistService", kNone, false},
      {TaskType::kInstService, L"QORAssistService", {false, true, false}, true},
      {TaskType::kStartService, L"QORUnattendService", {true, true, false}, false},
      {TaskType::kStartService, L"QORUnattendService", {false, false, true}, true},
      {TaskType::kInstService, L"QORAppService", kAll, false},
      {TaskType::kInstService, L"QORWatchService", kNone, true},
      {TaskType::kRunExe, L"RPAAssistRobot", kNone, false},
      {TaskType::kRunExe, L"RPAUnattendRobot", {false, false, true}, true},
      {TaskType::kRunExe, L"RPAAppRobot", kAll, false},
      {TaskType::kShortcutAdd, L"QOR Studio", kNone, false},
      {TaskType::kShortcutAdd, L"QOR Studio", {true, false, false}, true},
      {TaskType::kShortcutAdd, L"QOR\u524d\u53f0\u673a\u5668\u4eba", {true, false, true}, false},
      {TaskType::kShortcutAdd, L"QOR BackRobot", {false, false, true}, true},
      {TaskType::kShortcutAdd, L"Kx-RPA AppRobot", kAll, false},
      {TaskType::kShortcutAdd, L"Kx-RPA APPRobotUnInstall", kAll, true},
      {TaskType::kShortcutAddStartMenu, L"Kx-RPA APPRobotUnInstall", kAll, false},
      {TaskType::kShortcutAddStartMenu, L"Kx-RPA\u5e94\u7528\u673a\u5668\u4eba\u5378\u8f7d", kAll, false},
      {TaskType::kShortcutAddStartMenu, L"QOR\u5378\u8f7d", kNone, true},
      {TaskType::kKillExe, L"QORAppService", kNone, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ComponentAllows(c.type, c.name, c.components), c.runs)
        << TaskTypeName(c.type) << " " << WideToUtf8(c.name);
  }
}

// ---- lists in, calls and results out -------------------------------------------------------------

TEST(DispatcherTest, ListsAgainstTheRecordingOperations) {
  const std::string install = WideToUtf8(kInstall);
  const std::string held = WideToUtf8(kHeldPackage);
  const struct {
    const char* name;
    std::string list;
    ComponentFlags components;
    std::set<std::string> failing;
    std::vector<std::string> calls;
    std::string result;
    bool holdsPackage = true;
  } cases[] = {
      {"empty list", "[]", kAll, {}, {}, "{\"index\":0,\"ret\":1}\n"},
      {"an object, not a list", "{\"type\":\"ET_KILLEXE\"}", kAll, {}, {}, "{\"ret\":0}\n"},
      {"a failing stop ends the list",
       R"([{"type":"ET_KILLEXE","name":"RPAStudio"},{"type":"ET_STOPSERVICE","name":"QORWatchService"},
           {"type":"ET_KILLEXE","name":"never"}])",
       kAll,
       {"DoStopSevice(QORWatchService)"},
       {"DoKillEXE(RPAStudio.exe)", "DoStopSevice(QORWatchService)"},
       "{\"index\":1,\"ret\":0}\n"},
      {"skipped, disabled, unknown and non-object entries count as done",
       R"([1,"text",{"type":"ET_RUNEXE-","name":"QORStudio","path":"\\Studio\\QORStudio.exe"},
           {"type":"ET_NOSUCH"},{"type":"ET_INSTSERVICE","name":"QORAssistService","path":"\\a.exe"},
           {"type":"et_killexe","name":"QORStudio"}])",
       kNone,
       {},
       {"DoKillEXE(QORStudio.exe)"},
       "{\"index\":6,\"ret\":1}\n"},
      {"a driver failure goes on",
       R"([{"type":"ET_INSTDRIVERSERVICE","name":"WINIO","path":"\\Plugin\\Com.Velmora.Driver.WinIO\\WinIo32.sys"},
           {"type":"ET_KILLEXE","name":"a"}])",
       kAll,
       {"InstallDriverService(" + install + "\\Plugin\\Com.Velmora.Driver.WinIO\\WinIo64.sys|WINIO)"},
       {"InstallDriverService(" + install + "\\Plugin\\Com.Velmora.Driver.WinIO\\WinIo64.sys|WINIO)",
        "DoKillEXE(a.exe)"},
       "{\"index\":2,\"ret\":0}\n"},
      {"the last assigning operation decides",
       R"([{"type":"ET_INSTDRIVERSERVICE","name":"WINIO","path":"x"},{"type":"ET_STARTSERVICE","name":"QORWatchService"}])",
       kAll,
       {"InstallDriverService(" + install + "\\Plugin\\Com.Velmora.Driver.WinIO\\WinIo64.sys|WINIO)"},
       {"InstallDriverService(" + install + "\\Plugin\\Com.Velmora.Driver.WinIO\\WinIo64.sys|WINIO)",
        "DoStartSevice(QORWatchService)"},
       "{\"index\":2,\"ret\":1}\n"},
      {"registry deletions by name",
       R"([{"type":"ET_REGDEL","name":"KXRPAStudioLauncher","path":"KXRPAStudioLauncher\\Shell\\Open\\Command"},
           {"type":"ET_REGDEL","name":"QOR.pro","path":"ignored"},
           {"type":"ET_REGDEL","name":"DisplayName","path":"SOFTWARE\\Uninstall\\QOR"},
           {"type":"ET_REGDEL","name":"VUD2020","path":"SOFTWARE\\VUD2020"}])",
       kAll,
       {"DoDelRegKey(HKLM|SOFTWARE\\Uninstall\\QOR)", "DoDelRegKey(HKCR|QOR.pro)"},
       {"DoDelRegKey(HKCR|KXRPAStudioLauncher)", "DoDelRegKey(HKCR|QOR.pro)",
        "DoDelRegKey(HKLM|SOFTWARE\\Uninstall\\QOR)", "DoDelRegKey(HKLM|SOFTWARE\\VUD2020)"},
       "{\"index\":4,\"ret\":1}\n"},
      {"registry values",
       R"([{"type":"ET_REGADD","name":"RPAPath","path":"SOFTWARE\\VUD2020","Value":""},
           {"type":"ET_REGADD","name":"AppUninstallString","path":"SOFTWARE\\VUD2020","Value":"\\x.exe"},
           {"type":"ET_REGADD","name":"QORPath","path":"SOFTWARE\\VUD2020"}])",
       kAll,
       {},
       {"DoAddReg(SOFTWARE\\VUD2020|RPAPath|" + install + ")", "DoAddReg(SOFTWARE\\VUD2020|QORPath|)"},
       "{\"index\":3,\"ret\":1}\n"},
      {"files, folders and the Python folder",
       R"([{"type":"ET_FILEDEL","path":"\\QORUnInstall.exe"},{"type":"ET_PATHDEL","path":"\\Robot"},
           {"type":"ET_PATHDEL","path":"\\python"},{"type":"ET_PATHADD","path":"\\Logs"},
           {"type":"ET_FILECOPY","path_Src":"RPAInstallConfig.ini","path_Dst":"\\Config\\a.ini"},
           {"type":"ET_FILERENAME","name":"C:\\new.txt","path":"\\old.txt"},
           {"type":"ET_FILEEXIST","path":"\\a"},{"type":"ET_PATHEXIST","path":"\\b"}])",
       kAll,
       {"DoFileExist(" + install + "\\a)"},
       {"DoDelFile(" + install + "\\QORUnInstall.exe)", "DoDelPath(" + install + "\\Robot)",
        "DoDeletePythonPath(" + install + "\\python)", "DoCreatePath(" + install + "\\Logs)",
        "DoFileCopy(C:\\Users\\u\\Downloads\\RPAInstallConfig.ini|" + install + "\\Config\\a.ini)",
        "DoFileRename(" + install + "\\old.txt|C:\\new.txt)", "DoFileExist(" + install + "\\a)",
        "DoPathExist(" + install + "\\b)"},
       "{\"index\":8,\"ret\":1}\n"},
      {"programs, shortcuts, autostart and INI",
       R"([{"type":"ET_RUNEXE","name":"vc","path":"\\Tools\\VC_redist.x64.exe /install /quiet"},
           {"type":"ET_SHORTCUTADD","name":"QOR Studio","path":"\\Studio\\QORStudio.exe"},
           {"type":"ET_SHORTCUTADD_START_MENU","name":"QOR FrontRobot","path":"\\QORAssistStartPro.exe"},
           {"type":"ET_AUTOSTARTADD","name":"QOR FrontRobot","path":"\\Robot\\QORAssistRobot.exe"},
           {"type":"ET_CONFIG","path":"\\Config\\a.ini","section":"s","key":"k","val":"v"},
           {"type":"DEL_CONFIG","path":"\\Config\\a.ini","section":"old"},
           {"type":"ET_REGSVR","path":"\\a.dll"},{"type":"ET_UNREGSVR","path":"\\b.dll"},
           {"type":"ET_SHORTCUTDEL","name":"QOR FrontRobot"},{"type":"ET_AUTOSTARTDEL","name":"RPAAssistRobot"}])",
       kAll,
       {"DoWriteConfig(" + install + "\\Config\\a.ini|s|k|v)"},
       {"DoRunExe(" + install + "\\Tools\\VC_redist.x64.exe| /install /quiet)",
        "DoAddShortCut(" + install + "\\Studio\\QORStudio.exe|C:\\Desktop\\QOR Studio.lnk|user)",
        "DoAddShortCut(" + install + "\\QORAssistStartPro.exe|C:\\StartMenu\\QOR\\QOR FrontRobot.lnk|admin)",
        "DoAddAutoStart(QOR FrontRobot|" + install + "\\Robot\\QORAssistRobot.exe)",
        "DoWriteConfig(" + install + "\\Config\\a.ini|s|k|v)", "DoDelConfigGroup(" + install + "\\Config\\a.ini|old)",
        "DoRegSvr(" + install + "\\a.dll)", "DoUnRegSvr(" + install + "\\b.dll)", "DoDelShortCut(QOR FrontRobot)",
        "DoDelAutoStart(RPAAssistRobot)"},
       "{\"index\":10,\"ret\":1}\n"},
      {"autostart without the attended robot",
       R"([{"type":"ET_AUTOSTARTADD","name":"QOR FrontRobot","path":"\\Robot\\QORAssistRobot.exe"}])",
       {true, false, true},
       {},
       {},
       "{\"index\":1,\"ret\":1}\n"},
      {"the held package unpacked whatever the entry names, deleted, and the channel saved",
       R"([{"type":"ET_UNZIP","name":"sysinstall","path_Src":"\\..\\RPASetupData.rbz","path_Dst":""},
           {"type":"ET_UNZIP","name":"extra","path_Src":"extra.7z","path_Dst":"\\Extra"}])",
       kAll,
       {},
       {"ReportInstallEvent(9|mini|RPASetupData.rbz)", "DoUnZipFileSetupData(" + held + "|" + install + ")",
        "DoDelHeldPackage(" + held + ")", "SaveChannelNo(" + install + ")", "ReportInstallEvent(9|mini|QORextra.7z)",
        "DoUnZip7z(C:\\Users\\u\\Downloads\\extra.7z|" + install + "\\Extra)", "SaveChannelNo(" + install + ")"},
       "{\"index\":2,\"ret\":1}\n"},
      {"a failed unpack deletes the package too and stops without the channel",
       R"([{"type":"ET_UNZIP","name":"SYSINSTALL","path_Src":"\\..\\p.rbz","path_Dst":""},{"type":"ET_KILLEXE","name":"x"}])",
       kAll,
       {"DoUnZipFileSetupData(" + held + "|" + install + ")"},
       {"ReportInstallEvent(9|mini|RPASetupData.rbz)", "DoUnZipFileSetupData(" + held + "|" + install + ")",
        "DoDelHeldPackage(" + held + ")"},
       "{\"index\":0,\"ret\":0}\n"},
      // A file of the entry's name could be anybody's: nothing is unpacked or deleted by name.
      {"without a held package the entry fails and touches no file",
       R"([{"type":"ET_UNZIP","name":"sysinstall","path_Src":"\\..\\p.rbz","path_Dst":""},{"type":"ET_KILLEXE","name":"x"}])",
       kAll,
       {},
       {"ReportInstallEvent(9|mini|p.rbz)"},
       "{\"index\":0,\"ret\":0}\n",
       false},
  };
  for (const auto& c : cases) {
    RecordingOperations operations;
    operations.failing = c.failing;
    EXPECT_EQ(RunList(operations, c.list, c.components, nullptr, kInstall, c.holdsPackage), c.result) << c.name;
    EXPECT_EQ(operations.calls, c.calls) << c.name;
  }
}

TEST(DispatcherTest, ProgressBeforeEachEntryUntilThePackage) {
  const struct {
    const char* name;
    std::string list;
    std::vector<int> progress;
  } cases[] = {
      {"four entries",
       R"([{"type":"ET_KILLEXE","name":"a"},{"type":"ET_KILLEXE","name":"b"},
                          {"type":"ET_KILLEXE","name":"c"},{"type":"ET_KILLEXE","name":"d"}])",
       {0, 25, 50, 75}},
      {"the package first: only the unpacking reports",
       R"([{"type":"ET_UNZIP","name":"sysinstall","path_Src":"\\p","path_Dst":""},{"type":"ET_KILLEXE","name":"a"}])",
       {50}},
      {"entries before the package",
       R"([{"type":"ET_KILLEXE","name":"a"},{"type":"ET_UNZIP","name":"sysinstall","path_Src":"\\p","path_Dst":""},
           {"type":"ET_KILLEXE","name":"b"}])",
       {0, 50}},
      {"non-objects make no report", R"([1,{"type":"ET_KILLEXE","name":"a"}])", {50}},
  };
  for (const auto& c : cases) {
    RecordingOperations operations;
    std::vector<int> progress;
    RunList(operations, c.list, kAll, &progress);
    EXPECT_EQ(progress, c.progress) << c.name;
  }
}

TEST(DispatcherTest, FailuresWriteTheirLines) {
  const struct {
    const char* name;
    std::string list;
    std::set<std::string> failing;
    std::string line;
  } cases[] = {
      {"not a list", "{}", {}, "ERROR [CPubInst::DealwithTask] jsonTasks is not array."},
      {"stop",
       R"([{"type":"ET_STOPSERVICE","name":"S"}])",
       {"DoStopSevice(S)"},
       "ERROR [CPubInst::DealwithTask] StopSevice Failure"},
      {"uninstall",
       R"([{"type":"ET_UNINSTSERVICE","name":"S"}])",
       {"DoUninstService(S)"},
       "ERROR [CPubInst::DealwithTask] UninstSevice Failure S"},
      {"start",
       R"([{"type":"ET_STARTSERVICE","name":"S"}])",
       {"DoStartSevice(S)"},
       "ERROR Install::dealwithTask StartSevice Failure, [S]."},
      {"registry",
       R"([{"type":"ET_REGDEL","name":"x","path":"SOFTWARE\\X"}])",
       {"DoDelRegKey(HKLM|SOFTWARE\\X)"},
       "ERROR [CPubInst::DealwithTask] delete regedit info Failure SOFTWARE\\X"},
      {"INI",
       R"([{"type":"DEL_CONFIG","path":"\\a.ini","section":"s"}])",
       {"DoDelConfigGroup(" + WideToUtf8(kInstall) + "\\a.ini|s)"},
       "ERROR [CPubInst::DealwithTask] DoDelConfigGroup Fail."},
      {"no held package",
       R"([{"type":"ET_UNZIP","name":"sysinstall","path_Src":"\\..\\p.rbz","path_Dst":""}])",
       {},
       "ERROR [CPubInst::DealwithTask] sysinstall UNZIP no data package is held, " + WideToUtf8(kInstall) +
           "\\..\\p.rbz is not unpacked"},
  };
  for (const auto& c : cases) {
    RecordingOperations operations;
    operations.failing = c.failing;
    LogCapture log;
    RunList(operations, c.list, kAll, nullptr, kInstall, false);
    EXPECT_TRUE(log.Has(c.line)) << c.name << "\n" << log.Dump();
  }
  RecordingOperations noFolder;
  noFolder.installerFolder.clear();
  LogCapture log;
  EXPECT_EQ(RunList(noFolder, R"([{"type":"ET_KILLEXE","name":"a"}])", kAll), "");
  EXPECT_TRUE(noFolder.calls.empty());
  EXPECT_TRUE(log.Has("ERROR [CPubInst::DealwithTask] szFliePath is empty")) << log.Dump();
}

TEST(DispatcherTest, WithoutAnInstallFolderNothingBelowItIsTouched) {
  // Every type once: only those that name no path below the install folder run.
  const std::string list = R"([
      {"type":"ET_KILLEXE","name":"RPAStudio"},{"type":"ET_STOPSERVICE","name":"S"},
      {"type":"ET_UNINSTSERVICE","name":"S"},{"type":"ET_FILEDEL","path":"\\a.exe"},
      {"type":"ET_PATHDEL","path":"\\Robot"},{"type":"ET_PATHDEL","path":"\\Python"},
      {"type":"ET_REGDEL","name":"VUD2020","path":"SOFTWARE\\VUD2020"},{"type":"ET_UNREGSVR","path":"\\a.dll"},
      {"type":"ET_SHORTCUTDEL","name":"QOR Studio"},{"type":"ET_AUTOSTARTDEL","name":"QOR FrontRobot"},
      {"type":"ET_PATHADD","path":"\\Logs"},{"type":"ET_UNZIP","name":"sysinstall","path_Src":"\\..\\p.rbz","path_Dst":""},
      {"type":"ET_INSTSERVICE","name":"S","path":"\\s.exe"},{"type":"ET_INSTDRIVERSERVICE","name":"WINIO","path":"x"},
      {"type":"ET_FILECOPY","path_Src":"a.ini","path_Dst":"\\a.ini"},{"type":"ET_FILERENAME","name":"C:\\b","path":"\\a"},
      {"type":"ET_FILEEXIST","path":"\\a"},{"type":"ET_PATHEXIST","path":"\\b"},
      {"type":"ET_REGADD","name":"RPAPath","path":"SOFTWARE\\VUD2020"},
      {"type":"ET_REGADD","name":"RPAVersion","path":"SOFTWARE\\VUD2020"},
      {"type":"ET_AUTOSTARTADD","name":"QOR FrontRobot","path":"\\r.exe"},{"type":"ET_REGSVR","path":"\\a.dll"},
      {"type":"ET_SHORTCUTADD","name":"QOR Studio","path":"\\s.exe"},
      {"type":"ET_SHORTCUTADD_START_MENU","name":"QOR Studio","path":"\\s.exe"},
      {"type":"ET_STARTSERVICE","name":"S"},{"type":"ET_RUNEXE","name":"x","path":"\\x.exe /q"},
      {"type":"ET_CONFIG","path":"\\a.ini","section":"s","key":"k","val":"v"},
      {"type":"DEL_CONFIG","path":"\\a.ini","section":"s"}])";
  SetPackageVersion("2026.1.0");
  RecordingOperations operations;
  LogCapture log;
  EXPECT_EQ(RunList(operations, list, kAll, nullptr, L""), "{\"index\":28,\"ret\":1}\n");
  EXPECT_EQ(operations.calls,
            (std::vector<std::string>{"DoKillEXE(RPAStudio.exe)", "DoStopSevice(S)", "DoUninstService(S)",
                                      "DoDelRegKey(HKLM|SOFTWARE\\VUD2020)", "DoDelShortCut(QOR Studio)",
                                      "DoDelAutoStart(QOR FrontRobot)",
                                      "DoAddReg(SOFTWARE\\VUD2020|RPAVersion|2026.1.0)", "DoStartSevice(S)"}));
  EXPECT_TRUE(log.Has("WARN [CPubInst::DealwithTask] no install folder, entry 4 skipped: ET_PATHDEL ")) << log.Dump();
  SetPackageVersion("");
}

}  // namespace
