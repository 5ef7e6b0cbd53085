// The install: downloads the release's task file and data package, removes the earlier release,
// runs the task file's lists in their phases and finishes the product's set-up.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "engine/dispatcher.h"
#include "engine/install_operations.h"
#include "engine/install_folder.h"
#include "engine/pub_inst.h"
#include "tasks/install_plan.h"
#include "worker/base_task.h"

class InstallJournal;
class JournaledOperations;
class SetupRunFolder;

// Puts something between the install and its journaled operations (a test's fault injection): given
// the operations the install would use, the ones it uses instead, which must call through to them.
using InstallOperationsWrapper = std::function<std::unique_ptr<IInstallOperations>(IInstallOperations&)>;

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
// and exactly one result (kind 11: INSTALL_RESULT_*); the outcome (and GetFailureText, the cause
// to show after a failure) is complete when the result is posted.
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
  // holds none): the plan's steps from the earlier release's uninstall to the removal of the
  // components not chosen; false at the first failing one, with the outcome's failure set.
  bool MiniInstallUzip();
  // Removes what belongs to one component ("studio", "assist", "unattend", "application") under
  // the install folder; false for any other name.
  bool DeleteDirOrFiles(const std::string& moduleName);
  // Removes the product registered under the newer product key with the uninstall list carried in
  // the program, then clears its folder. Nothing in it fails the install.
  void Uninstall();

  // Sets the wrapper of the install's operations; before Start only.
  void WrapOperations(InstallOperationsWrapper wrapper) { m_wrapOperations = std::move(wrapper); }

  // The language text of the failure's cause; read by the window after a failure result.
  std::wstring GetFailureText() const;
  // What the install was asked to do, its plan (once the task file was read) and its outcome
  // (complete when the result is posted).
  const InstallRequest& request() const { return m_request; }
  const std::vector<InstallStep>& plan() const { return m_plan; }
  const InstallOutcome& outcome() const { return m_outcome; }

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
  // The task file's document, once read.
  std::unique_ptr<Json::Value> m_root;
  InstallRequest m_request;
  std::vector<InstallStep> m_plan;
  InstallOutcome m_outcome;
  // The install folder as checked, held from its check to the grant of the users' access.
  std::unique_ptr<InstallFolder> m_folder;
  // Where the data package is downloaded; removed with everything in it when the task goes.
  std::unique_ptr<SetupRunFolder> m_runFolder;
  // The downloaded package, held until the install list unpacks and deletes it (before the run
  // folder goes).
  HeldPackage m_package;
  // How the install's steps are undone: kept in the run folder, rolled back when the install fails,
  // left for the next start when it is stopped; none without a run folder.
  std::unique_ptr<InstallJournal> m_journal;
  CPubInstOperations m_machine;
  std::unique_ptr<JournaledOperations> m_journaled;
  std::unique_ptr<IInstallOperations> m_wrapped;
  InstallOperationsWrapper m_wrapOperations;
  // What the phases run through: the journaled operations (wrapped), else the machine's.
  IInstallOperations* m_ops = &m_machine;
  // The highest position the current download has posted, over all its attempts.
  int m_downloadPosition = 0;

  // The steps of Run up to the result: INSTALL_RESULT_*.
  int Install();
  // Makes the run folder and starts the journal in it; without either the install runs as before
  // and its package download fails for want of a folder.
  void StartJournal();
  // After a failed install: the journal rolled back. True when every step was put back.
  bool RollBack();
  // The task file read and parsed once (from taskFilePath when the task holds no bytes); false,
  // with the failure reported, when it cannot be.
  bool ReadTaskFile();
  InstallFacts FactsOf(const Json::Value& root) const;
  // Runs the plan's steps of the kinds first..last in their order; INSTALL_RESULT_* of the first
  // that fails, else success.
  int RunSteps(InstallStepKind first, InstallStepKind last);
  int RunStep(const InstallStep& step);
  int PhaseFailed();
  void FailDownload(const std::string& file, const char* failureTextKey);
  void GrantFolderAccess();
  // The folder's access list, recorded in the journal before it is changed.
  void RecordFolderAccess(const std::wstring& path);
  // The journal committed: the backup removed. False when it could not be kept whole.
  bool Commit();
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

};
