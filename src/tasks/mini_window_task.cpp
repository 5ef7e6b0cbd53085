// The install task: downloads, the installation phases, the uninstall of the earlier release.
#include "tasks/mini_window_task.h"

#include <windows.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/language.h"
#include "build_config.h"
#include "engine/archive_ops.h"
#include "engine/folder_access.h"
#include "engine/install_folder.h"
#include "engine/install_journal.h"
#include "engine/journaled_operations.h"
#include "engine/product_paths.h"
#include "engine/product_classes.h"
#include "engine/pub_inst.h"
#include "engine/setup_folder.h"
#include "engine/task_file.h"
#include "log/log.h"
#include "net/download.h"
#include "net/proxy.h"
#include "resource_ids.h"
#include "tasks/check_rules.h"
#include "tasks/event_messages.h"
#include "tasks/install_result.h"
#include "tasks/mini_init_task.h"
#include "tasks/release_source.h"
#include "telemetry/device_info.h"
#include "telemetry/install_event.h"
#include "util/component_selection.h"
#include "util/file_utils.h"
#include "util/json_utils.h"
#include "util/path_rules.h"
#include "util/resource_text.h"
#include "util/string_utils.h"
#include "util/system_info.h"
#include "util/no_follow.h"
#include "util/thread_stop.h"

namespace {

constexpr wchar_t kPackageName[] = L"RPASetupData.rbz";
constexpr char kPackageNameUtf8[] = "RPASetupData.rbz";
// Positions on the window's bar, all on one scale: download up to 100, uninstall and unpacking
// from 100, the final list from 200. OnPhaseProgress chooses its range by the last position
// posted, so the values around 200 also steer later posts.
constexpr int kProgressDownloadDone = 10;
constexpr int kProgressReadTaskFile = 102;
constexpr int kProgressUnpack = 110;
constexpr int kProgressFinalList = 200;
constexpr int kProgressDone = 299;
// The install phase progress moves to the final list's range from this position on.
constexpr int kFinalStageStart = 200;
// Set before the uninstall list, so its progress shows in the unpacking range.
constexpr int kUninstallProgress = 3;

// These are lookup keys for GetLanguageText, not texts to show; their exact spelling is what finds
// the text.
constexpr char kTextDownload[] = "RPAInstall_Mini_process_download";
constexpr char kTextReadTaskFile[] = "RPAInstall_process_Ini";
constexpr char kTextUnpack[] = "RPAInstall_Mini_process_Uzip";
constexpr char kTextFinalList[] = "RPAInstall_Mini_Installing";
// Shown while the final list runs; kTextFinalList above goes only with the single post that opens
// this stage.
constexpr char kTextFinalListProgress[] = "RPAInstall_Installing";
constexpr char kTextPathError[] = "RPAInstall_Label_cf_path_error";
constexpr char kTextTaskFileDownload[] = "RPAInstall_Label_cf_package_downloadcfg_error";
constexpr char kTextPackageDownload[] = "RPAInstall_Label_cf_package_downloaddata_error";
// A download refused by the user's proxy for want of a sign-in says so instead.
constexpr char kTextProxySignIn[] = "RPAInstall_Label_cf_proxy_signin";
constexpr char kTextTaskFileInvalid[] = "RPAInstall_Label_cf_package_readcfg_invaild";
constexpr char kTextTaskFileUnreadable[] = "RPAInstall_Label_cf_package_readfile_error";
constexpr char kTextPreListFailed[] = "RPAInstall_Label_cf_package_execpre_error";

// A deletion of one component: a file deleted when present with a line when that fails
// (kLogged), a file deleted with DoDelFile (kPlain), or a folder tree (kTree).
enum class Removal { kLogged, kPlain, kTree };
struct ComponentPart {
  Removal removal;
  const wchar_t* path;
};
struct Component {
  const char* name;
  // An initializer_list does not own its elements. They stay valid here because kComponents is a
  // namespace-scope object initialised with braces; a Component built inside a function and copied
  // out would refer to an array that has ended.
  std::initializer_list<ComponentPart> parts;
};

// Each path starts with a backslash because DeleteDirOrFiles appends it directly to the install
// folder. The names must match those RemoveComponentsNotChosen passes, as an unknown name deletes
// nothing.
const Component kComponents[] = {
    {"studio", {{Removal::kTree, L"\\Studio"}}},
    {"assist",
     {{Removal::kLogged, L"\\QORAssistService.exe"},
      {Removal::kLogged, L"\\QORAssistStartPro.exe"},
      {Removal::kTree, L"\\Robot\\AssistRobot"},
      {Removal::kPlain, L"\\Robot\\QORAssistChildSession.exe"},
      {Removal::kPlain, L"\\Robot\\QORAssistRecorderSend.exe"},
      {Removal::kPlain, L"\\Robot\\QORAssistRobot.exe"},
      {Removal::kPlain, L"\\Robot\\QORChildSessionWnd.dll"},
      {Removal::kPlain, L"\\Robot\\QORPipWin.exe"}}},
    {"unattend",
     {{Removal::kLogged, L"\\QORUnattendService.exe"},
      {Removal::kLogged, L"\\QORUnattendStartPro.exe"},
      {Removal::kTree, L"\\Robot\\UnattendRobot"},
      {Removal::kPlain, L"\\Robot\\QORUnattendRobot.exe"},
      {Removal::kPlain, L"\\Robot\\QORUnattendRecorderSend.exe"}}},
    {"application",
     {{Removal::kLogged, L"\\RPAAppService.exe"},
      {Removal::kLogged, L"\\RPAAppStartPro.exe"},
      {Removal::kTree, L"\\Robot\\AppRobot"},
      {Removal::kPlain, L"\\Robot\\RPAAppRobot.exe"},
      {Removal::kPlain, L"\\Robot\\RPAAppRecorderSend.exe"}}},
};

// Computed from the user's language at each call and used only to name the task file in error
// reports; reading and deleting go through taskFilePath.
std::string TaskFileName() { return WideToUtf8(TaskFileNameFor(Utf8ToWide(GetUserLanguageCode()))); }

// Runs up to kInstallDownloadAttempts attempts of a download of url, logging each under the
// operation's name; stops at the first success, or early when the task is being deleted.
bool DownloadWithAttempts(const char* operation, const std::function<std::wstring()>& url, int attempts,
                          const std::function<bool()>& attempt) {
  bool downloaded = false;
  for (int times = 0; times < attempts && !downloaded && !ThreadStopRequested(); ++times) {
    LogNotice("MiniWindowTask::%s downloadUrl:%s, downloadTimes:%d", operation, WideToUtf8(url()).c_str(), times);
    downloaded = attempt();
  }
  return downloaded;
}

// The addresses of this Windows' data package: the task file's mirror list when it names one
// beside the package's digest, else the single address. A list that cannot be used is ignored with
// a WARN line, like a digest member that cannot be read.
std::vector<std::wstring> PackageUrls(const std::optional<TaskFile>& file, bool is64Bit, const std::wstring& url) {
  if (!file) return {url};
  const PackageMirrorList mirrors = file->PackageMirrors(is64Bit);
  if (mirrors.state == PackageMirrorList::State::kIgnored) {
    LogWarn("MiniWindowTask::DownloadSetupDateFile %s: the package's own address is used", mirrors.problem.c_str());
  }
  if (mirrors.state != PackageMirrorList::State::kUsed) return {url};
  LogNotice("MiniWindowTask::DownloadSetupDateFile the task file's mirror list of %zu addresses is used",
            mirrors.urls.size());
  std::vector<std::wstring> urls;
  for (const std::string& mirror : mirrors.urls) urls.push_back(Utf8ToWide(mirror));
  return urls;
}

// The SHA-256 the task file names for this Windows' data package, "" when it names none. A member
// that cannot be used is ignored with a WARN line: the task file comes over verified TLS from the
// release's author, so it is an authoring slip, which must not stop every install; the task file
// plan shows it before release.
std::string ExpectedPackageSha256(const std::optional<TaskFile>& file, bool is64Bit) {
  if (!file) return {};
  const PackageDigest digest = file->PackageSha256(is64Bit);
  if (digest.state == PackageDigest::State::kMalformed) {
    LogWarn("MiniWindowTask::DownloadSetupDateFile %s: the package is not checked", digest.problem.c_str());
  }
  return digest.sha256;
}

}  // namespace

std::wstring MiniWindowTask::GetFailureText() const {
  return m_outcome.failureTextKey.empty() ? std::wstring() : GetLanguageText(m_outcome.failureTextKey);
}

// Only spaces and tabs at the ends are cut. For two spaces, "\abc" and one space, first is 2 and
// the last kept character is at 5, so substr takes 5 - 2 + 1 = 4 characters. A text of blanks
// alone gives npos for first and returns "".
std::wstring ModuleFolderOf(const Json::Value& entry) {
  const std::string text = JsonValueText(entry);
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return Utf8ToWide(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

MiniWindowTask::MiniWindowTask(std::wstring installPath, bool keepOldVersion, std::wstring /*installedPlatform*/,
                               std::wstring taskFile, std::string taskFileText)
    : m_szInstallPath(std::move(installPath)),
      taskFilePath(std::move(taskFile)),
      lastPathNew(CPubInst::GetLastInstallPathNew()),
      lastPathOld(CPubInst::GetLastInstallPathOld()),
      keepOld(keepOldVersion),
      m_taskFileText(std::move(taskFileText)) {
  m_request.folder = m_szInstallPath;
  m_request.components = ChosenComponents();
  m_request.keepOld = keepOld;
  m_request.language = GetUserLanguageCode();
  m_request.mode = GetSetupCommand().mode;
}

MiniWindowTask::~MiniWindowTask() {
  Stop(kMiniWindowTaskStopMs);
  // Stopped before it could be rolled back: the journal stays for the next start to put back.
  if (m_journal && m_runFolder) m_runFolder->Keep();
}

// OnPhaseProgress depends on this stored position to tell unpacking from the final list; notices
// of other kinds must leave it alone.
void MiniWindowTask::OnProgressNotice(NoticeKind kind, int position) {
  if (kind == NoticeKind::kInstallProgress) progress = position;
}

// A null textKey posts an empty text, as the closing post of Install does.
void MiniWindowTask::PostInstallProgress(int position, const char* textKey) {
  PostProgress(*this, NoticeKind::kInstallProgress, position, textKey == nullptr ? L"" : GetLanguageText(textKey));
}

// A static function, so that it fits the download's plain callback; task carries the object. If
// the first attempt got to position 40 and the second starts over, its posts below 40 are dropped
// and the bar moves again from 40 on.
void MiniWindowTask::OnDownloadProgress(int percent, void* task) {
  if (task == nullptr) return;
  auto* self = static_cast<MiniWindowTask*>(task);
  const int position = InstallDownloadProgressOf(percent);
  // Each attempt of a download starts its transfer at 0 again: the bar stays where an earlier
  // attempt took it instead of moving back.
  if (position < self->m_downloadPosition) return;
  self->m_downloadPosition = position;
  self->PostInstallProgress(position, kTextDownload);
}

// The range follows from the last stored position: with 110 stored, 40 percent posts 140; with 200
// stored, it posts 240. Whoever starts a list with progress must therefore set the position first.
void MiniWindowTask::OnPhaseProgress(int percent, void* task) {
  if (task == nullptr) return;
  auto* self = static_cast<MiniWindowTask*>(task);
  if (self->progress < kFinalStageStart) {
    self->PostInstallProgress(percent + 100, kTextUnpack);
  } else {
    self->PostInstallProgress(percent + 200, kTextFinalListProgress);
  }
}

void MiniWindowTask::Fail(int errorCode, const std::string& message, const std::string& base,
                          const char* failureTextKey) {
  // A step cut short because the task is being deleted is no failure of the install.
  if (ThreadStopRequested()) return;
  ReportInstallEvent(setup_error, kMiniSetupType, MakeInstallErrorJson(errorCode, message, base));
  m_outcome.setupErrorCode = errorCode;
  m_outcome.failureTextKey = failureTextKey;
}

bool MiniWindowTask::Run() {
  m_outcome = InstallOutcome{};
  LogNotice("Install::MiniInstall start path=%s", WideToUtf8(m_szInstallPath).c_str());
  ReportInstallEvent(Ins_Begin, kMiniSetupType, kInstallBeginMessage);
  const int result = Install();
  // Deleted by its window in the middle: nobody waits for the result. What is half done is put back
  // by the next start of the installer, from the journal left in the run folder.
  if (ThreadStopRequested()) {
    LogWarn("MiniWindowTask::MiniInstall stopped");
    return false;
  }
  if (result != INSTALL_RESULT_SUCCESS) {
    LogError("Install::install Kx-RPA is failed!");
    // Without the designer the next check counts the product as not installed; after a whole
    // rollback the earlier release (or nothing) is back, which the next check sees as it is.
    const bool putBack = RollBack();
    // Ended in the middle of the rollback: the next start goes on with it.
    if (ThreadStopRequested()) {
      LogWarn("MiniWindowTask::MiniInstall stopped");
      return false;
    }
    if (!putBack && !m_szInstallPath.empty()) CPubInst::DoDelFile(m_szInstallPath + kStudioProgram);
  }
  // Only an installed release raises the serial: a check or a failed install of a newer one does
  // not lock this machine out of the one it has.
  if (result == INSTALL_RESULT_SUCCESS) RecordInstalledReleaseSerial(m_taskFileText);
  m_outcome.result = result;
  m_outcome.restartNeeded = result == INSTALL_RESULT_SUCCESS && RestartNeededForHeldFiles();
  Sleep(kResultDelayMs);
  PostResult(*this, NoticeKind::kInstallResult, result);
  LogNotice("Mini_Install::Miniinstall finish");
  return false;
}

int MiniWindowTask::Install() {
  if (m_szInstallPath.empty()) {
    LogError("DownloadAndInstall m_szInstallPath empty.");
    m_outcome.failureTextKey = kTextPathError;
    return INSTALL_RESULT_FAILED;
  }
  // A relative folder would land below whatever the current folder is (the installer's own).
  if (!IsAbsolutePathW(m_szInstallPath)) {
    LogError("DownloadAndInstall m_szInstallPath is not absolute: %s", WideToUtf8(m_szInstallPath).c_str());
    m_outcome.failureTextKey = kTextPathError;
    return INSTALL_RESULT_FAILED;
  }
  StartJournal();
  // Checked before anything is written, and held open: the grant at the end goes to this folder.
  const std::wstring missingLevel = FirstMissingLevel(m_szInstallPath);
  m_folder = std::make_unique<InstallFolder>(InstallFolder::Prepare(m_szInstallPath, BuildTrustedFolderOwners()));
  if (!m_folder->valid()) {
    LogError("DownloadAndInstall PrepareDir failed.");
    Fail(Install_ErrorCode_MakeDir, "make install dir failure", "", kTextPathError);
    return INSTALL_RESULT_FAILED;
  }
  // The levels the check made are removed by a rollback. Recorded once they are checked and made:
  // a folder refused is never the journal's to remove, whoever makes it later.
  if (m_journal) m_journal->RecordCreation(missingLevel, /*madeAlready=*/true);
  LogNotice("MiniWindowTask::MiniInstall start download");
  if (!DownloadMiniTaskFile()) {
    LogError("DownloadAndInstall download RPA_Setup_Mini_Data.task failed.");
    FailDownload(TaskFileName(), kTextTaskFileDownload);
    return INSTALL_RESULT_DOWNLOAD_FAILED;
  }
  if (const int result = RunStep(InstallStep{InstallStepKind::kDownloadPackage, L"", "", "", ""});
      result != INSTALL_RESULT_SUCCESS)
    return result;
  if (!MiniInstallUzip()) return PhaseFailed();
  if (const int result = RunSteps(InstallStepKind::kPackageConfig, InstallStepKind::kCommit);
      result != INSTALL_RESULT_SUCCESS) {
    return result;
  }
  PostInstallProgress(kProgressDone, nullptr);
  ReportInstallEvent(Ins_End, kMiniSetupType, kInstallEndMessage);
  return INSTALL_RESULT_SUCCESS;
}

InstallFacts MiniWindowTask::FactsOf(const Json::Value& root) const {
  InstallFacts facts;
  facts.earlierFolder = lastPathNew;
  facts.earlierFolderExists = !lastPathNew.empty() && IsDirectoryW(lastPathNew.c_str());
  facts.olderFolder = lastPathOld;
  facts.taskFileHasComList = root.isObject() && root["init_com_task"].isArray();
  return facts;
}

bool MiniWindowTask::MiniInstallUzip() {
  if (!ReadTaskFile()) return false;
  // The plan of the install from the task file it runs and the machine as it is now.
  m_plan = BuildInstallPlan(m_request, FactsOf(*m_root));
  return RunSteps(InstallStepKind::kUninstallEarlier, InstallStepKind::kRemoveComponentsNotChosen) ==
         INSTALL_RESULT_SUCCESS;
}

int MiniWindowTask::RunSteps(InstallStepKind first, InstallStepKind last) {
  for (const InstallStep& step : m_plan) {
    if (step.kind < first || step.kind > last) continue;
    if (const int result = RunStep(step); result != INSTALL_RESULT_SUCCESS) return result;
  }
  return INSTALL_RESULT_SUCCESS;
}

int MiniWindowTask::RunStep(const InstallStep& step) {
  switch (step.kind) {
    case InstallStepKind::kPrepareFolder:
    case InstallStepKind::kDownloadTaskFile:
      return INSTALL_RESULT_SUCCESS;
    case InstallStepKind::kDownloadPackage:
      PostInstallProgress(kProgressDownloadDone, kTextDownload);
      if (DownloadSetupDateFile()) return INSTALL_RESULT_SUCCESS;
      LogError("DownloadAndInstall download RPASetupData.rbz failed.");
      FailDownload(kPackageNameUtf8, kTextPackageDownload);
      return INSTALL_RESULT_DOWNLOAD_FAILED;
    case InstallStepKind::kUninstallEarlier:
      Uninstall();
      return INSTALL_RESULT_SUCCESS;
    case InstallStepKind::kPauseAfterUninstall:
      return SleepUnlessStopped(kPauseAfterUninstallMs) ? INSTALL_RESULT_SUCCESS : INSTALL_RESULT_FAILED;
    case InstallStepKind::kRemoveOtherPython:
      RemovePythonOfOtherBitness();
      LogNotice("Mini_Install::MiniInstallUzip Init");
      return INSTALL_RESULT_SUCCESS;
    case InstallStepKind::kPreInstallList: {
      const bool comList = step.list == "init_com_task";
      const ListPhase preInstall =
          comList ? ListPhase{"init_com_task", Install_ErrorCode_InitTask, "init_com_task failure", kTextPreListFailed}
                  : ListPhase{"init_task", Install_ErrorCode_InitTask, "init task failure", kTextPreListFailed};
      return RunListPhase(preInstall, *m_root, step.folder, false) ? INSTALL_RESULT_SUCCESS : INSTALL_RESULT_FAILED;
    }
    case InstallStepKind::kClearOlderFolder:
      m_ops->DoClearInstPath(step.folder);
      ReportInstallEvent(Ins_Del, kMiniSetupType, kClearOldMessage);
      return INSTALL_RESULT_SUCCESS;
    case InstallStepKind::kRemoveModuleFolders:
      RemoveModuleFolders();
      return INSTALL_RESULT_SUCCESS;
    case InstallStepKind::kClearEarlierFolder:
      m_ops->DoClearInstPath(step.folder);
      ReportInstallEvent(Ins_Del, kMiniSetupType, kClear2020Message);
      return INSTALL_RESULT_SUCCESS;
    case InstallStepKind::kInstallList: {
      PostInstallProgress(kProgressUnpack, kTextUnpack);
      ReportInstallEvent(Ins_Copy, kMiniSetupType, kCopyMessage);
      LogNotice("Mini_Install::MiniInstallUzip Install");
      const ListPhase install{"ins_task", Install_ErrorCode_InstallTask, "install task failure",
                              "RPAInstall_Label_cf_package_unzipinstall_error"};
      return RunListPhase(install, *m_root, m_szInstallPath, true) ? INSTALL_RESULT_SUCCESS : INSTALL_RESULT_FAILED;
    }
    case InstallStepKind::kRemoveRobotFolder:
      m_ops->DoDeleteTree(step.folder);
      return INSTALL_RESULT_SUCCESS;
    case InstallStepKind::kRemoveUpdaters:
      m_ops->DoDelFile(m_szInstallPath + L"\\RPAAppUnInstall.exe");
      m_ops->DoDelFile(m_szInstallPath + L"\\RPAAppUpdates.exe");
      return INSTALL_RESULT_SUCCESS;
    case InstallStepKind::kWriteUiLanguage:
      m_ops->DoWriteUiLanguage(step.folder);
      return INSTALL_RESULT_SUCCESS;
    case InstallStepKind::kFinalList: {
      PostInstallProgress(kProgressFinalList, kTextFinalList);
      LogNotice("Mini_Install::MiniInstallUzip end_task");
      const ListPhase finalList{"end_task", Install_ErrorCode_EndTask, "end task failure",
                                "RPAInstall_Label_cf_package_execpost_error"};
      return RunListPhase(finalList, *m_root, m_szInstallPath, true) ? INSTALL_RESULT_SUCCESS : INSTALL_RESULT_FAILED;
    }
    case InstallStepKind::kRemoveComponentsNotChosen:
      RemoveComponentsNotChosen();
      return INSTALL_RESULT_SUCCESS;
    case InstallStepKind::kPackageConfig:
      LogNotice("MiniWindowTask::RepetitionRun INSTALL_RESULT_SUCCESS");
      m_ops->SetPackageConfig(m_szInstallPath);
      return INSTALL_RESULT_SUCCESS;
    case InstallStepKind::kProductClasses:
      m_ops->RegisterProductClasses(m_szInstallPath);
      return INSTALL_RESULT_SUCCESS;
    case InstallStepKind::kFolderAccess:
      GrantFolderAccess();
      return INSTALL_RESULT_SUCCESS;
    case InstallStepKind::kCommit:
      return Commit() ? INSTALL_RESULT_SUCCESS : INSTALL_RESULT_FAILED;
  }
  return INSTALL_RESULT_FAILED;
}

int MiniWindowTask::PhaseFailed() {
  LogError("DownloadAndInstall MiniInstallUzip failed.");
  return INSTALL_RESULT_FAILED;
}

void MiniWindowTask::FailDownload(const std::string& file, const char* failureTextKey) {
  const bool signIn = LastRequestNeededProxySignIn();
  m_outcome.proxySignIn = signIn;
  Fail(Install_ErrorCode_Download, file, "", signIn ? kTextProxySignIn : failureTextKey);
}

void MiniWindowTask::GrantFolderAccess() {
  // The programs the lists make services and drivers of, whose folders the users may not change.
  const std::optional<TaskFile> taskFile = TaskFile::Parse(m_taskFileText);
  const std::vector<std::wstring> servicePrograms =
      taskFile ? ServiceProgramPaths(*taskFile, Is64BitWindows()) : std::vector<std::wstring>{};
  if (m_journal) {
    for (const std::wstring& relative : {std::wstring()}) RecordFolderAccess(m_szInstallPath + relative);
    for (const std::wstring& relative : AdministeredFolders(servicePrograms)) {
      if (!relative.empty()) RecordFolderAccess(m_szInstallPath + relative);
    }
  }
  if (!m_folder->GrantUsersAccess(servicePrograms)) {
    LogError("change file account Privilege fail : %s", WideToUtf8(m_szInstallPath).c_str());
  }
}

void MiniWindowTask::RecordFolderAccess(const std::wstring& path) {
  const NoFollowHandle folder = OpenFolderNoFollow(path, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (!folder.valid()) return;
  const std::optional<std::wstring> sddl = ReadFolderAccessSddl(folder.handle.get());
  if (!sddl) return;
  Json::Value record(Json::objectValue);
  record["kind"] = "folder_access";
  record["path"] = WideToUtf8(path);
  record["sddl"] = WideToUtf8(*sddl);
  m_journal->Record(record);
}

bool MiniWindowTask::Commit() {
  if (!m_journal) return true;
  // A step whose undo could not be written fails the install: it could not be put back.
  if (m_journal->broken()) {
    LogError("DownloadAndInstall the install's journal could not be kept: the install is put back");
    Fail(Install_ErrorCode_EndTask, "end task failure", "", "RPAInstall_Label_cf_package_execpost_error");
    return false;
  }
  if (m_journal->Commit()) NoteRestartNeededForHeldFiles();
  // A backup whose removal the end of the program cut short goes with the next start.
  if (!m_journal->finished()) return true;
  m_journal.reset();
  m_ops = &m_machine;
  return true;
}

void MiniWindowTask::StartJournal() {
  // A journal an earlier install in this process left (stopped before it could roll back) is put
  // back first, as a new start of the installer does: the new run folder's sweep would remove it.
  RecoverInterruptedInstalls();
  m_runFolder = SetupRunFolder::Create();
  if (!m_runFolder) return;
  m_journal = InstallJournal::Start(m_runFolder->path());
  if (!m_journal) {
    m_runFolder.reset();
    return;
  }
  m_journaled = std::make_unique<JournaledOperations>(m_machine, *m_journal);
  m_ops = m_journaled.get();
  if (m_wrapOperations) {
    m_wrapped = m_wrapOperations(*m_journaled);
    m_ops = m_wrapped.get();
  }
}

bool MiniWindowTask::RollBack() {
  if (!m_journal) return false;
  // The package goes with the run folder; it is not part of what is put back. The install folder
  // is let go, so that a folder the install made can be removed.
  m_package = HeldPackage{};
  m_folder.reset();
  const RollbackReport report = m_journal->RollBack();
  // Cut short by the end of the program: the journal stays for the next start.
  if (!m_journal->finished()) return false;
  m_journal.reset();
  m_ops = &m_machine;
  return report.failed == 0;
}

bool MiniWindowTask::DownloadMiniTaskFile() {
  if (!m_taskFileText.empty()) return true;
  const std::wstring language = Utf8ToWide(GetUserLanguageCode());
  ReportInstallEvent(Ins_DownloadEnv, kMiniSetupType, WideToUtf8(TaskFileNameFor(language)));
  m_downloadPosition = 0;
  const std::wstring url = ChooseTaskFileUrl(ReadOverrideUrl(L"TaskUrl"), language, Utf8ToWide(QOR_DOWNLOAD_HOST));
  // Into memory only: a copy on disk would be a name others could reach.
  return DownloadWithAttempts(
      "DownloadMiniTaskFile", [&] { return url; }, kInstallDownloadAttempts,
      [&] { return FetchTaskFile(url, m_taskFileText, &MiniWindowTask::OnDownloadProgress, this); });
}

bool MiniWindowTask::DownloadSetupDateFile() {
  ReportInstallEvent(Ins_Download, kMiniSetupType, kPackageNameUtf8);
  const bool is64Bit = Is64BitWindows();
  const std::wstring url =
      ChoosePackageUrl(ReadOverrideUrl(is64Bit ? L"DwUrl_x64" : L"DwUrl"), is64Bit, Utf8ToWide(QOR_DOWNLOAD_HOST));
  m_downloadPosition = 0;
  // Downloaded where only administrators can write, and held from then on, so that the package
  // unpacked is the one downloaded and checked: a folder a user can write (the one above the
  // install folder, on a second drive) would let them change it in between.
  if (!m_runFolder) {
    LogError("MiniWindowTask::DownloadSetupDateFile no folder of its own to download into");
    return false;
  }
  packagePath = m_runFolder->path() + L"\\" + kPackageName;
  // An attempt cut short leaves its bytes to the next, which asks only for the rest; a download
  // given up keeps them for the next install (a Retry, a later start) in the kept folder.
  const std::unique_ptr<SetupKeptFolder> kept = SetupKeptFolder::Take();
  // Every address of a mirror list gets the attempts the single address gets. A release in a folder
  // of the command line is copied from there and checked as a download is.
  const std::wstring source = SourcePackagePath(is64Bit);
  const std::optional<TaskFile> taskFile = TaskFile::Parse(m_taskFileText);
  const std::vector<std::wstring> urls =
      source.empty() ? PackageUrls(taskFile, is64Bit, url) : std::vector<std::wstring>{source};
  PackageDownload package(urls, packagePath, ExpectedPackageSha256(taskFile, is64Bit),
                          kept && source.empty() ? kept->path() : std::wstring());
  package.ExpectSize(SignedPackageSize(m_taskFileText, is64Bit));
  const bool downloaded = DownloadWithAttempts(
      "DownloadSetupDateFile", [&] { return package.NextUrl(); },
      kInstallDownloadAttempts * static_cast<int>(urls.size()),
      [&] {
        return source.empty() ? package.Attempt(&MiniWindowTask::OnDownloadProgress, this)
                              : package.CopyFrom(source, &MiniWindowTask::OnDownloadProgress, this);
      });
  if (downloaded) {
    m_package.handle = package.TakeHeldFile();
    m_package.path = packagePath;
  } else {
    package.Abandon();
  }
  LogNotice("MiniWindowTask::DownloadSetupDateFile RPAInstallConfig.ini.path======%s",
            WideToUtf8(OverrideFilePath()).c_str());
  return downloaded;
}

bool MiniWindowTask::ReadTaskFile() {
  if (m_root) return true;
  PostInstallProgress(kProgressReadTaskFile, kTextReadTaskFile);
  const std::string taskFileName = TaskFileName();
  const std::string path = WideToUtf8(taskFilePath);
  if (m_taskFileText.empty()) {
    if (!FileExistsW(taskFilePath)) {
      LogError("Install::MiniInstallUzip  '%s' does not exist!", path.c_str());
      Fail(Install_ErrorCode_Invalid_Config, taskFileName, "", kTextTaskFileInvalid);
      return false;
    }
    if (ReadWholeFile(taskFilePath, m_taskFileText) < 1) {
      LogError("Install::MiniInstallUzip  '%s' is failed!", path.c_str());
      Fail(Install_ErrorCode_ReadFile, taskFileName, "", kTextTaskFileUnreadable);
      return false;
    }
  }
  const std::optional<Json::Value> parsed = TryParseJson(m_taskFileText);
  if (!parsed || !parsed->isObject()) {
    LogError("Install::MiniInstallUzip  '%s' is bad format!", path.c_str());
    Fail(Install_ErrorCode_Invalid_Config, path, "", kTextTaskFileInvalid);
    return false;
  }
  m_root = std::make_unique<Json::Value>(*parsed);
  if ((*m_root)["version"].isString()) SetPackageVersion((*m_root)["version"].asString());
  return true;
}

bool MiniWindowTask::RunListPhase(const ListPhase& phase, const Json::Value& root, const std::wstring& basePath,
                                  bool withProgress) {
  const std::string result = RunTaskList(*m_ops, basePath, root[phase.list], m_request.components,
                                         withProgress ? &MiniWindowTask::OnPhaseProgress : nullptr,
                                         withProgress ? this : nullptr, m_package.handle ? &m_package : nullptr);
  ReportInstallEvent(Ins_JobID, kMiniSetupType,
                     std::string(phase.list) + ":" + std::to_string(ReadJsonInt(result, "index", -1)));
  if (ReadJsonInt(result, "ret", 0) != 0) return true;
  LogError("Mini_Install::MiniInstallUzip %s failure:%s", phase.list, result.c_str());
  Fail(phase.errorCode, phase.errorMessage, result, phase.failureTextKey);
  return false;
}

void MiniWindowTask::RemovePythonOfOtherBitness() {
  const std::wstring python = m_szInstallPath + L"\\Python";
  const std::wstring program = python + L"\\python.exe";
  if (!FileExistsW(program)) return;
  DWORD type = 0;
  const bool is32Bit = GetBinaryTypeW(program.c_str(), &type) && type == SCS_32BIT_BINARY;
  if (is32Bit == Is64BitWindows()) m_ops->DoDeleteTree(python);
}

void MiniWindowTask::RemoveModuleFolders() {
  LogNotice("[InstallWindowTask::StartStdInstall]Remove Inner Python Moudle start!");
  const std::string text = ReadResourceText("CONFIG", IDR_MODULE_DIRS);
  const std::optional<Json::Value> list = TryParseJson(text);
  if (!list || !list->isObject()) {
    LogError("[InstallWindowTask::StartStdInstall]: [%s] is bad format!", text.c_str());
    return;
  }
  const Json::Value& folders = (*list)["MoudleDirs"];
  LogNotice("[InstallWindowTask::StartStdInstall]: Python moudle Dir size %d.", static_cast<int>(folders.size()));
  for (const Json::Value& folder : folders) {
    const std::wstring relative = ModuleFolderOf(folder);
    if (relative.empty()) continue;
    const std::wstring path = m_szInstallPath + relative;
    if (IsDirectoryW(path.c_str())) m_ops->DoDeleteTree(path);
  }
}

void MiniWindowTask::RemoveComponentsNotChosen() {
  for (const char* name : {"studio", "assist", "unattend"}) {
    // Failing to remove a component only leaves a log line; it does not fail the install.
    if (!IsComponentSelected(name) && !DeleteDirOrFiles(name)) {
      LogNotice("[MiniWindowTask::MiniInstallUzip] DeleteDirOrFiles Module=%s Fail", name);
    }
  }
  // Removed on every install, whatever the selection says.
  if (!DeleteDirOrFiles("application")) {
    LogNotice("[MiniWindowTask::MiniInstallUzip] DeleteDirOrFiles Module=%s Fail", "application");
  }
}

bool MiniWindowTask::DeleteDirOrFiles(const std::string& moduleName) {
  for (const Component& component : kComponents) {
    if (moduleName != component.name) continue;
    for (const ComponentPart& part : component.parts) {
      const std::wstring path = m_szInstallPath + part.path;
      switch (part.removal) {
        case Removal::kLogged:
          if (FileExistsW(path) && !m_ops->DoDeleteFile(path)) {
            LogNotice("[MiniWindowTask::DeleteDirOrFiles] RemoveFile '%s' Fail", WideToUtf8(part.path).c_str());
          }
          break;
        case Removal::kPlain:
          m_ops->DoDelFile(path);
          break;
        case Removal::kTree:
          m_ops->DoDeleteTree(path);
          break;
      }
    }
    return true;
  }
  return false;
}

void MiniWindowTask::Uninstall() {
  const std::wstring pathNew = CPubInst::GetLastInstallPathNew();
  const std::string pathNewText = WideToUtf8(pathNew);
  LogNotice("MiniWindowTask::Uninstall pathNew=%s,path=%s", pathNewText.c_str(), WideToUtf8(m_szInstallPath).c_str());
  if (!IsDirectoryW(pathNew.c_str())) {
    LogError("MiniWindowTask::Uninstall InvalidPath:%s", pathNewText.c_str());
    return;
  }
  LogNotice("MiniWindowTask::Uninstall path=%s", pathNewText.c_str());
  const std::string text = ReadResourceText("CONFIG", IDR_UNINSTALL_TASKS);
  const std::optional<Json::Value> list = TryParseJson(text);
  if (!list || !list->isObject()) {
    LogError("MiniWindowTask::Uninstall: [%s] is bad format!", text.c_str());
    return;
  }
  progress = kUninstallProgress;
  LogNotice("MiniWindowTask::uninstall");
  RunTaskList(*m_ops, pathNew, (*list)["uninstall_task"], m_request.components, &MiniWindowTask::OnPhaseProgress, this);
  m_ops->DoClearInstPath(pathNew);
  LogNotice("MiniWindowTask::uninstall finish");
}
