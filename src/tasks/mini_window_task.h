// The install: downloads the release's task file and data package, removes the earlier release,
// runs the task file's lists in their phases and finishes the product's set-up.
#pragma once

#include <memory>
#include <string>

#include <json/value.h>

#include "engine/dispatcher.h"
#include "worker/base_task.h"

class SetupRunFolder;

// How long deleting an install task waits for its thread to end. Every step looks at the stop
// request within about 100 ms; a thread still running at this bound ends the whole installer.
inline constexpr DWORD kMiniWindowTaskStopMs = 1000;
// Download attempts of the task file and of the data package; no pause between them.
inline constexpr int kInstallDownloadAttempts = 3;
// The pause after removing the earlier release, before the lists run.
inline constexpr DWORD kPauseAfterUninstallMs = 2000;

// The folder (relative to the install folder) an entry of the module folder list names: its text
// without the blanks at both ends; "" for an entry to skip.
std::wstring ModuleFolderOf(const Json::Value& entry);

// One install attempt, started by the window. It posts install progress (kind 10: 10..100 while
// downloading, 100..200 while uninstalling and unpacking, 200..299 for the final list, 299 last)
// and exactly one result (kind 11: INSTALL_RESULT_*); after a failure GetFailureText holds the
// cause to show.
class MiniWindowTask : public CBaseTask {
 public:
  // installPath: the folder chosen in the window; keepOld: the keep-old-version choice;
  // installedPlatform: not used; taskFilePath: a task file on disk that MiniInstallUzip runs when
  // the task holds no task file's bytes (the window passes "": nothing on disk is run or written);
  // taskFileText: the task file's bytes the check verified, run as they are (empty: the install
  // downloads the task file itself, into memory).
  MiniWindowTask(std::wstring installPath, bool keepOld, std::wstring installedPlatform, std::wstring taskFilePath,
                 std::string taskFileText = {});
  ~MiniWindowTask() override;

  // The whole install, once; always false.
  bool Run() override;
  // The task file's bytes: those the check verified when given, else up to three attempts.
  bool DownloadMiniTaskFile();
  // The data package of this processor into packagePath, in a run folder of the install's own
  // (SetupRunFolder), then held open until the install list unpacks it: up to three attempts,
  // every time. False without an attempt when no run folder can be made.
  bool DownloadSetupDateFile();
  // The installation phases over the task file's bytes (read once from taskFilePath when the task
  // holds none); false at the first failing one, with failureText set.
  bool MiniInstallUzip();
  // Removes what belongs to one component ("studio", "assist", "unattend", "application") under
  // the install folder; false for any other name.
  bool DeleteDirOrFiles(const std::string& moduleName);
  // Removes the product registered under the newer product key with the uninstall list carried in
  // the program, then clears its folder. Nothing in it fails the install.
  void Uninstall();

  // The language text of the failure's cause; read by the window after a failure result.
  std::wstring GetFailureText() const { return failureText; }

  // Every install progress post stores its position here first.
  void OnProgressNotice(NoticeKind kind, int position) override;

  int progress = 0;
  const std::wstring m_szInstallPath;
  const std::wstring taskFilePath;
  // The data package: RPASetupData.rbz in the install's run folder; "" until that folder is made.
  std::wstring packagePath;
  const std::wstring lastPathNew;  // installed under the newer product key, at construction
  const std::wstring lastPathOld;  // installed under the older key (or the newer one)
  const bool keepOld;

 private:
  // What a failing task list reports.
  struct ListPhase {
    const char* list;  // the task file member
    int errorCode;     // InstallErrorCode of the error document
    const char* errorMessage;
    const char* failureTextKey;
  };

  // The task file the install runs, read or downloaded once; no file is read again.
  std::string m_taskFileText;
  // Where the data package is downloaded; removed with everything in it when the task goes.
  std::unique_ptr<SetupRunFolder> m_runFolder;
  // The downloaded package, held until the install list unpacks and deletes it (before the run
  // folder goes).
  HeldPackage m_package;
  // The highest position the current download has posted, over all its attempts.
  int m_downloadPosition = 0;

  // The steps of Run up to the result: INSTALL_RESULT_*.
  int Install();
  static void OnDownloadProgress(int percent, void* task);
  static void OnPhaseProgress(int percent, void* task);
  void PostInstallProgress(int position, const char* textKey);
  // Reports a setup_error event with the error document and keeps the failure text (neither when
  // the task is being deleted).
  void Fail(int errorCode, const std::string& message, const std::string& base, const char* failureTextKey);
  // Runs one list of the task file against basePath and reports its outcome.
  bool RunListPhase(const ListPhase& phase, const Json::Value& root, const std::wstring& basePath, bool withProgress);
  void RemovePythonOfOtherBitness();
  void RemoveModuleFolders();
  void RemoveComponentsNotChosen();

  std::wstring failureText;
};
