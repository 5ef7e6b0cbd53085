// The install's plan, its request and its outcome's exit code.
#include "tasks/install_plan.h"

#include <algorithm>

#include "tasks/install_result.h"
#include "util/string_utils.h"

namespace {

constexpr char kUndoNothing[] = "nothing to undo on the machine";
constexpr char kUndoFiles[] = "what it removed is moved back from the backup";
constexpr char kUndoList[] =
    "each entry put back in reverse: files and links moved back from the backup or removed when made, registry "
    "values and keys, services and drivers (configuration and running state), autostart, INI files and COM "
    "registrations restored; ended programs and programs run stay so";

bool Chosen(const std::vector<std::string>& names, const char* name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

InstallRequest UnattendedInstallRequest(const SetupCommand& command, const std::wstring& quickFolder,
                                        const std::string& language) {
  InstallRequest request;
  request.folder = command.installFolder.empty() ? quickFolder : command.installFolder;
  if (command.components.empty()) {
    request.components = {true, true, false};
  } else {
    request.components = {Chosen(command.components, "studio"), Chosen(command.components, "assist"),
                          Chosen(command.components, "unattend")};
  }
  request.keepOld = false;
  request.language = command.language.empty() ? language : command.language;
  request.mode = command.mode;
  return request;
}

std::vector<InstallStep> BuildInstallPlan(const InstallRequest& request, const InstallFacts& facts) {
  const std::wstring& folder = request.folder;
  const std::string folderText = WideToUtf8(folder);
  std::vector<InstallStep> plan;
  auto add = [&](InstallStepKind kind, std::wstring on, std::string list, std::string what, std::string undo) {
    plan.push_back({kind, std::move(on), std::move(list), std::move(what), std::move(undo)});
  };
  add(InstallStepKind::kPrepareFolder, folder, "",
      "check the install folder " + folderText + " and make its missing levels", "the levels it made are removed");
  add(InstallStepKind::kDownloadTaskFile, L"", "", "download the release's task file into memory", kUndoNothing);
  add(InstallStepKind::kDownloadPackage, L"", "", "download the data package into the install's run folder",
      "the run folder goes with the install");
  if (facts.earlierFolderExists) {
    add(InstallStepKind::kUninstallEarlier, facts.earlierFolder, "uninstall_task",
        "run the program's uninstall list against " + WideToUtf8(facts.earlierFolder) + ", then empty that folder",
        kUndoList);
  } else {
    add(InstallStepKind::kUninstallEarlier, L"", "", "no earlier release to uninstall", kUndoNothing);
  }
  add(InstallStepKind::kPauseAfterUninstall, L"", "", "wait for the ended programs to go", kUndoNothing);
  add(InstallStepKind::kRemoveOtherPython, folder + L"\\Python", "",
      "remove " + folderText + "\\Python when it is for the other processor width", kUndoFiles);
  const bool comList = request.keepOld && facts.taskFileHasComList;
  add(InstallStepKind::kPreInstallList, facts.olderFolder, comList ? "init_com_task" : "init_task",
      std::string("run the task file's ") + (comList ? "init_com_task" : "init_task") + " list against " +
          (facts.olderFolder.empty() ? std::string("no folder") : WideToUtf8(facts.olderFolder)),
      kUndoList);
  if (!comList && !facts.olderFolder.empty()) {
    add(InstallStepKind::kClearOlderFolder, facts.olderFolder, "",
        "empty the older release's folder " + WideToUtf8(facts.olderFolder) + " (Project and Python stay)", kUndoFiles);
  }
  add(InstallStepKind::kRemoveModuleFolders, folder, "",
      "remove the program's list of module folders below " + folderText, kUndoFiles);
  if (!facts.earlierFolder.empty()) {
    add(InstallStepKind::kClearEarlierFolder, facts.earlierFolder, "",
        "empty the earlier release's folder " + WideToUtf8(facts.earlierFolder) + " (Project and Python stay)",
        kUndoFiles);
  }
  add(InstallStepKind::kInstallList, folder, "ins_task", "run the task file's ins_task list: unpack the data package",
      "the files it wrote are removed and the ones they replaced moved back");
  if (!request.components.assist && !request.components.unattend) {
    add(InstallStepKind::kRemoveRobotFolder, folder + L"\\Robot", "", "remove " + folderText + "\\Robot", kUndoFiles);
  }
  add(InstallStepKind::kRemoveUpdaters, folder, "", "remove RPAAppUnInstall.exe and RPAAppUpdates.exe", kUndoFiles);
  add(InstallStepKind::kWriteUiLanguage, folder + L"\\Config\\RPAConfig.ini", "",
      "write the display language into Config\\RPAConfig.ini", "the file's earlier content is put back");
  add(InstallStepKind::kFinalList, folder, "end_task", "run the task file's end_task list", kUndoList);
  add(InstallStepKind::kRemoveComponentsNotChosen, folder, "",
      "remove the components not chosen and the package's application robot", kUndoFiles);
  add(InstallStepKind::kPackageConfig, folder + L"\\Config\\promotion_package_config.json", "",
      "write the package configuration", "the file's earlier content is put back, or it is removed");
  add(InstallStepKind::kProductClasses, folder, "", "register the .pro file type and the launcher protocols",
      "the class keys are put back as they were");
  add(InstallStepKind::kFolderAccess, folder, "",
      "give the users Modify on the install folder, the service folders only read and run",
      "the access lists are put back as they were");
  add(InstallStepKind::kCommit, L"", "", "remove the backup: the install is done",
      "cannot be undone: a file another program holds goes at the next restart");
  return plan;
}

UnattendedCheckStep UnattendedAfterCheck(int checkResult, bool sameRelease, bool proxySignIn) {
  switch (checkResult) {
    case CHECK_RESULT_UPGRADE:
    case CHECK_RESULT_CAN_INSTALL:
      if (sameRelease) {
        return {false, kExitVersionInstalled, nullptr,
                "MiniWindow::ContinueUnattended this version is installed: nothing to do"};
      }
      return {true, kExitSuccess, nullptr, nullptr};
    case CHECK_RESULT_INSTALLED:
      return {false, kExitVersionInstalled, nullptr,
              "MiniWindow::ContinueUnattended a newer version is installed: nothing to do"};
    default:
      return {false, kExitCheckFailed, proxySignIn ? "RPAInstall_Label_cf_proxy_signin" : "RPAInstall_Mini_FailureMsg",
              nullptr};
  }
}

int ExitCodeFor(const InstallOutcome& outcome, SetupMode mode) {
  if (mode == SetupMode::kWizard) return kExitSuccess;
  if (outcome.result == INSTALL_RESULT_SUCCESS) return outcome.restartNeeded ? kExitRestartNeeded : kExitSuccess;
  if (outcome.result == INSTALL_RESULT_DOWNLOAD_FAILED) return kExitDownloadFailed;
  return kExitInstallFailed;
}
