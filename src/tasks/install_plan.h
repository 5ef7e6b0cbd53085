// An install as a plan: what it is asked to do (the wizard's or the command line's request), the
// ordered steps that follow from it and from the machine, each with how it is undone, and the
// outcome every run ends with, with the exit code of that outcome.
#pragma once

#include <string>
#include <vector>

#include "app/command_line.h"
#include "engine/dispatcher.h"

// What an install is asked to do.
struct InstallRequest {
  std::wstring folder;        // the install folder, absolute
  ComponentFlags components;  // studio, assist, unattend ("application" is never installed)
  bool keepOld = false;       // the wizard's keep-old-version choice
  std::string language;       // the texts' and the task file's language: "cn", "en"
  SetupMode mode = SetupMode::kWizard;
};

// The unattended run's request: the command line's folder and components, else the quick
// install's (the folder given, "studio" and "assist").
InstallRequest UnattendedInstallRequest(const SetupCommand& command, const std::wstring& quickFolder,
                                        const std::string& language);

// What the plan reads of the machine and of the release's task file.
struct InstallFacts {
  std::wstring earlierFolder;  // the release installed under the newer product key; "" for none
  bool earlierFolderExists = false;
  std::wstring olderFolder;         // the one under the older key (or the newer one); "" for none
  bool taskFileHasComList = false;  // the task file has an "init_com_task" list
};

// The steps of an install, in their order.
enum class InstallStepKind {
  kPrepareFolder,        // the install folder checked, its missing levels made
  kDownloadTaskFile,     // the release's task file, into memory
  kDownloadPackage,      // the data package, into the run folder
  kUninstallEarlier,     // the uninstall list of the program against the earlier release
  kPauseAfterUninstall,  // the pause for its programs to end
  kRemoveOtherPython,    // a Python of the other processor's width
  kPreInstallList,       // "init_task" (or "init_com_task" to keep the old version)
  kClearOlderFolder,     // the older release's folder emptied
  kRemoveModuleFolders,  // the module folders of the program's list
  kClearEarlierFolder,   // the earlier release's folder emptied
  kInstallList,          // "ins_task": the unpacking
  kRemoveRobotFolder,    // \Robot when neither robot is chosen
  kRemoveUpdaters,       // the old uninstaller and updater
  kWriteUiLanguage,      // Config\RPAConfig.ini's language
  kFinalList,            // "end_task"
  kRemoveComponentsNotChosen,
  kPackageConfig,   // Config\promotion_package_config.json
  kProductClasses,  // the project file type and the launcher protocols
  kFolderAccess,    // the users' access to the install folder
  kCommit,          // the backups removed: the install cannot be undone any more
};

struct InstallStep {
  InstallStepKind kind;
  std::wstring folder;  // the folder the step works on; "" when none
  std::string list;     // the task file's list a list step runs
  std::string what;     // what the step does, for the plan's listing
  std::string undo;     // how a rollback undoes it
};

// The ordered steps of an install of the request on a machine with those facts.
std::vector<InstallStep> BuildInstallPlan(const InstallRequest& request, const InstallFacts& facts);

// What an unattended run does once the check has its result: go on with the install, or end with
// an exit code (and the failure page's text for /passive, the line for the log).
struct UnattendedCheckStep {
  bool install = false;
  int exitCode = 0;
  const char* failureTextKey = nullptr;  // null: no failure page
  const char* logLine = nullptr;         // null: no line
};
// A release that can be installed or upgraded is installed, unless the same version text is
// installed (a deployment that runs twice must not install twice); a newer release installed ends
// with 1638; a failed check with 1 and its failure text (the proxy sign-in text when that is why).
UnattendedCheckStep UnattendedAfterCheck(int checkResult, bool sameRelease, bool proxySignIn);

// The outcome of an install, carried by its result.
struct InstallOutcome {
  int result = 0;              // INSTALL_RESULT_*
  int setupErrorCode = 0;      // the setup_error event's code; 0 after a success
  std::string failureTextKey;  // the failure page's text; "" after a success
  bool restartNeeded = false;  // a file another program held goes at the next restart
  bool proxySignIn = false;    // a download was refused for want of a proxy sign-in
};

// The exit code of an install's outcome in the run's mode: 0 for the wizard however it ends;
// unattended: 0 (3010 when a restart is needed) after a success, 2 after a failed download, 1603
// after any other failure.
int ExitCodeFor(const InstallOutcome& outcome, SetupMode mode);
