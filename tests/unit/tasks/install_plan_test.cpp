// Tests of the install's plan for each kind of request, of the unattended request, and of the exit
// code of each outcome: pure rules, without the machine.
#include "tasks/install_plan.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tasks/install_result.h"

namespace {

using Kind = InstallStepKind;

struct PlanCase {
  const char* name;
  InstallRequest request;
  InstallFacts facts;
  std::vector<Kind> kinds;
  const char* preInstallList;
  std::wstring preInstallFolder;
};

std::vector<Kind> KindsOf(const std::vector<InstallStep>& plan) {
  std::vector<Kind> kinds;
  for (const InstallStep& step : plan) kinds.push_back(step.kind);
  return kinds;
}

const InstallStep* Find(const std::vector<InstallStep>& plan, Kind kind) {
  for (const InstallStep& step : plan) {
    if (step.kind == kind) return &step;
  }
  return nullptr;
}

TEST(InstallPlanTest, EachKindOfRequestGetsItsSteps) {
  const std::wstring folder = L"C:\\Program Files (x86)\\QOR";
  const std::wstring earlier = L"D:\\QOR";
  const InstallRequest quick{folder, {true, true, false}, false, "en", SetupMode::kWizard};
  InstallRequest studioOnly = quick;
  studioOnly.components = {true, false, false};
  InstallRequest keepOld = quick;
  keepOld.keepOld = true;
  InstallRequest silent = quick;
  silent.mode = SetupMode::kSilent;
  const InstallFacts fresh{};
  const InstallFacts upgrade{earlier, true, earlier, true};
  // A product key that names a folder no longer there: nothing to uninstall, yet it is cleared.
  const InstallFacts gone{earlier, false, earlier, false};

  const std::vector<Kind> head = {Kind::kPrepareFolder,    Kind::kDownloadTaskFile,    Kind::kDownloadPackage,
                                  Kind::kUninstallEarlier, Kind::kPauseAfterUninstall, Kind::kRemoveOtherPython,
                                  Kind::kPreInstallList};
  const std::vector<Kind> tail = {
      Kind::kRemoveUpdaters, Kind::kWriteUiLanguage, Kind::kFinalList,    Kind::kRemoveComponentsNotChosen,
      Kind::kPackageConfig,  Kind::kProductClasses,  Kind::kFolderAccess, Kind::kCommit};
  auto plan = [&](std::vector<Kind> middle, bool robotRemoved) {
    std::vector<Kind> kinds = head;
    kinds.insert(kinds.end(), middle.begin(), middle.end());
    if (robotRemoved) kinds.push_back(Kind::kRemoveRobotFolder);
    kinds.insert(kinds.end(), tail.begin(), tail.end());
    return kinds;
  };
  const std::vector<Kind> clearBoth = {Kind::kClearOlderFolder, Kind::kRemoveModuleFolders, Kind::kClearEarlierFolder,
                                       Kind::kInstallList};
  const PlanCase cases[] = {
      {"fresh", quick, fresh, plan({Kind::kRemoveModuleFolders, Kind::kInstallList}, false), "init_task", L""},
      {"upgrade", quick, upgrade, plan(clearBoth, false), "init_task", earlier},
      {"upgrade over a folder that is gone", quick, gone, plan(clearBoth, false), "init_task", earlier},
      // Keeping the old version runs the task file's own list and leaves the older folder as it is.
      {"keep-old", keepOld, upgrade,
       plan({Kind::kRemoveModuleFolders, Kind::kClearEarlierFolder, Kind::kInstallList}, false), "init_com_task",
       earlier},
      {"keep-old without the task file's list", keepOld, InstallFacts{earlier, true, earlier, false},
       plan(clearBoth, false), "init_task", earlier},
      {"custom components without a robot", studioOnly, fresh,
       plan({Kind::kRemoveModuleFolders, Kind::kInstallList}, true), "init_task", L""},
      {"unattended", silent, upgrade, plan(clearBoth, false), "init_task", earlier},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<InstallStep> steps = BuildInstallPlan(c.request, c.facts);
    EXPECT_EQ(KindsOf(steps), c.kinds);
    const InstallStep* pre = Find(steps, Kind::kPreInstallList);
    ASSERT_NE(pre, nullptr);
    EXPECT_EQ(pre->list, c.preInstallList);
    EXPECT_EQ(pre->folder, c.preInstallFolder);
    const InstallStep* install = Find(steps, Kind::kInstallList);
    ASSERT_NE(install, nullptr);
    EXPECT_EQ(install->folder, folder);
    EXPECT_EQ(install->list, "ins_task");
    for (const InstallStep& step : steps) {
      // Every step says what it does and how it is undone.
      EXPECT_FALSE(step.what.empty()) << static_cast<int>(step.kind);
      EXPECT_FALSE(step.undo.empty()) << static_cast<int>(step.kind);
    }
  }
  // An upgrade uninstalls the earlier release with the program's list, then empties its folder.
  const InstallStep* uninstall = Find(BuildInstallPlan(quick, upgrade), Kind::kUninstallEarlier);
  ASSERT_NE(uninstall, nullptr);
  EXPECT_EQ(uninstall->list, "uninstall_task");
  EXPECT_EQ(uninstall->folder, earlier);
}

TEST(InstallPlanTest, TheUnattendedRequestTakesTheCommandLinesChoices) {
  SetupCommand quick;
  quick.mode = SetupMode::kSilent;
  SetupCommand named = quick;
  named.installFolder = L"E:\\Robots\\QOR";
  named.components = {"studio", "unattend"};
  named.language = "cn";
  named.mode = SetupMode::kPassive;
  const InstallRequest a = UnattendedInstallRequest(quick, L"C:\\Program Files (x86)\\QOR", "en");
  EXPECT_EQ(a.folder, L"C:\\Program Files (x86)\\QOR");
  EXPECT_TRUE(a.components.studio && a.components.assist && !a.components.unattend);
  EXPECT_EQ(a.language, "en");
  EXPECT_EQ(a.mode, SetupMode::kSilent);
  EXPECT_FALSE(a.keepOld);
  const InstallRequest b = UnattendedInstallRequest(named, L"C:\\Program Files (x86)\\QOR", "en");
  EXPECT_EQ(b.folder, L"E:\\Robots\\QOR");
  EXPECT_TRUE(b.components.studio && !b.components.assist && b.components.unattend);
  EXPECT_EQ(b.language, "cn");
  EXPECT_EQ(b.mode, SetupMode::kPassive);
}

TEST(ExitCodeTest, EachOutcomeHasItsCode) {
  struct Case {
    const char* name;
    InstallOutcome outcome;
    int silent;
  };
  const Case cases[] = {
      {"installed", {INSTALL_RESULT_SUCCESS, 0, "", false, false}, kExitSuccess},
      {"installed, a file goes at the restart", {INSTALL_RESULT_SUCCESS, 0, "", true, false}, kExitRestartNeeded},
      {"a download failed",
       {INSTALL_RESULT_DOWNLOAD_FAILED, 7, "RPAInstall_Label_cf_package_downloaddata_error"},
       kExitDownloadFailed},
      {"the proxy asked for a sign-in",
       {INSTALL_RESULT_DOWNLOAD_FAILED, 7, "RPAInstall_Label_cf_proxy_signin", false, true},
       kExitDownloadFailed},
      {"a phase failed", {INSTALL_RESULT_FAILED, 10, "RPAInstall_Label_cf_package_execpost_error"}, kExitInstallFailed},
      {"the folder was refused", {INSTALL_RESULT_FAILED, 1, "RPAInstall_Label_cf_path_error"}, kExitInstallFailed},
      // A restart is never needed after a failure: what was held was put back.
      {"a failure", {INSTALL_RESULT_FAILED, 9, "x", true, false}, kExitInstallFailed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExitCodeFor(c.outcome, SetupMode::kSilent), c.silent) << c.name;
    EXPECT_EQ(ExitCodeFor(c.outcome, SetupMode::kPassive), c.silent) << c.name;
    // The wizard ends with 0 however its install ends.
    EXPECT_EQ(ExitCodeFor(c.outcome, SetupMode::kWizard), kExitSuccess) << c.name;
  }
}

TEST(UnattendedCheckTest, EachCheckResultHasItsNextStep) {
  struct Case {
    const char* name;
    int check;
    bool sameRelease;
    bool proxySignIn;
    bool install;
    int exitCode;
    const char* failureTextKey;
  };
  const Case cases[] = {
      {"can install", CHECK_RESULT_CAN_INSTALL, false, false, true, kExitSuccess, nullptr},
      {"upgrade", CHECK_RESULT_UPGRADE, false, false, true, kExitSuccess, nullptr},
      {"the same release", CHECK_RESULT_CAN_INSTALL, true, false, false, kExitVersionInstalled, nullptr},
      {"a newer release", CHECK_RESULT_INSTALLED, false, false, false, kExitVersionInstalled, nullptr},
      {"the task file failed", CHECK_RESULT_TASK_FAILED, false, false, false, kExitCheckFailed,
       "RPAInstall_Mini_FailureMsg"},
      {"the proxy asked for a sign-in", CHECK_RESULT_TASK_FAILED, false, true, false, kExitCheckFailed,
       "RPAInstall_Label_cf_proxy_signin"},
      {"the version check failed", CHECK_RESULT_VERSION_FAILED, false, false, false, kExitCheckFailed,
       "RPAInstall_Mini_FailureMsg"},
  };
  for (const Case& c : cases) {
    const UnattendedCheckStep step = UnattendedAfterCheck(c.check, c.sameRelease, c.proxySignIn);
    EXPECT_EQ(step.install, c.install) << c.name;
    EXPECT_EQ(step.exitCode, c.exitCode) << c.name;
    EXPECT_STREQ(step.failureTextKey, c.failureTextKey) << c.name;
  }
}

}  // namespace
