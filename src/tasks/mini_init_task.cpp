// The environment check: task file, version comparison and the result for the window.
#include "tasks/mini_init_task.h"

#include <json/value.h>

#include "build_config.h"
#include "engine/product_paths.h"
#include "engine/pub_inst.h"
#include "log/log.h"
#include "net/download.h"
#include "net/proxy.h"
#include "tasks/check_rules.h"
#include "tasks/event_messages.h"
#include "tasks/install_result.h"
#include "tasks/installed_product.h"
#include "tasks/release_source.h"
#include "telemetry/device_info.h"
#include "telemetry/install_event.h"
#include "util/file_utils.h"
#include "util/json_utils.h"
#include "util/string_utils.h"
#include "util/thread_stop.h"

namespace {

constexpr int kProgressAfterCompare = 50;
constexpr int kProgressDone = 100;

}  // namespace

MiniInitTask::MiniInitTask() { workPath = CPubInst::GetLastInstallPath(); }

MiniInitTask::~MiniInitTask() { Stop(kMiniInitTaskStopMs); }

void MiniInitTask::OnDownloadProgress(int percent, void* task) {
  if (task == nullptr) return;
  PostProgress(*static_cast<MiniInitTask*>(task), NoticeKind::kCheckProgress, CheckProgressOf(percent), L"");
}

void MiniInitTask::Finish(int result) {
  PostProgress(*this, NoticeKind::kCheckProgress, kProgressDone, L"");
  Sleep(kResultDelayMs);
  PostResult(*this, NoticeKind::kCheckResult, result);
}

bool MiniInitTask::Run() {
  ReportInstallEvent(Ins_Env, kMiniSetupType, kEnvCheckMessage);
  const std::wstring language = Utf8ToWide(GetUserLanguageCode());
  const std::wstring overrideUrl = ReadOverrideUrl(L"TaskUrl");
  const std::wstring url = ChooseTaskFileUrl(overrideUrl, language, Utf8ToWide(QOR_DOWNLOAD_HOST));
  const std::string taskFileName = WideToUtf8(TaskFileNameFor(language));
  ReportInstallEvent(Ins_DownloadEnv, kMiniSetupType, taskFileName);

  bool downloaded = false;
  for (int attempt = 0; attempt < kTaskFileAttempts && !downloaded; ++attempt) {
    LogNotice("MiniInitTask::RepetitionRun downloadUrl:%s, downloadTimes:%d", WideToUtf8(url).c_str(), attempt);
    // Into memory only (see taskFileText).
    downloaded = FetchTaskFile(url, taskFileText, &MiniInitTask::OnDownloadProgress, this);
    // Deleted by its window: nobody waits for the result any more.
    if (ThreadStopRequested()) {
      LogWarn("MiniInitTask::CheckInstallEnvir stopped");
      return false;
    }
  }
  if (!downloaded) {
    LogNotice("MiniInitTask::CheckInstallEnvir Get Mini Task Failure");
    proxySignInRequired = LastRequestNeededProxySignIn();
    ReportInstallEvent(setup_error, kMiniSetupType, MakeInstallErrorJson(Install_ErrorCode_Download, taskFileName, ""));
    Finish(CHECK_RESULT_TASK_FAILED);
    return false;
  }
  if (!GetMiniVersionOf(taskFileText)) {
    LogNotice("MiniInitTask::CheckInstallEnvir Get Version Failure");
    ReportInstallEvent(setup_error, kMiniSetupType,
                       MakeInstallErrorJson(Install_ErrorCode_Invalid_Config, taskFileName, ""));
    Finish(CHECK_RESULT_VERSION_FAILED);
    return false;
  }
  const bool installable = CanBeInstalled(Utf8ToWide(miniVersion), workPath);
  PostProgress(*this, NoticeKind::kCheckProgress, kProgressAfterCompare, L"");
  if (installable) {
    Finish(isUpgrade ? CHECK_RESULT_UPGRADE : CHECK_RESULT_CAN_INSTALL);
    return false;
  }
  CPubInst::CopyRobot(workPath);
  LogNotice("MiniCheckInstEnvir::Already installed");
  CPubInst::SetPackageConfig(workPath);
  if (startsInstalledProduct) StartInstalledProduct(workPath, kCheckInstallEnvirCaller);
  ReportInstallEvent(Ins_VerExist, kMiniSetupType, kVersionExistsMessage);
  ReportInstallEvent(Ins_End, kMiniSetupType, kInstallEndMessage);
  Finish(CHECK_RESULT_INSTALLED);
  return false;
}

bool MiniInitTask::GetMiniVersion(const std::wstring& taskFilePath) {
  std::string text;
  // A missing or unreadable file leaves text empty, which GetMiniVersionOf reports.
  if (FileExistsW(taskFilePath)) ReadWholeFile(taskFilePath, text);
  return GetMiniVersionOf(text);
}

bool MiniInitTask::GetMiniVersionOf(const std::string& text) {
  if (text.empty()) {
    LogError("MiniInitTask::GetMiniVersion %s", "open file failure");
  } else if (const std::optional<Json::Value> root = TryParseJson(text)) {
    const Json::Value* version = root->isObject() ? root->find("version", "version" + 7) : nullptr;
    if (version != nullptr && version->isString()) miniVersion = version->asString();
  } else {
    LogError("MiniInitTask::GetMiniVersion %s", "parse json failure");
  }
  return !miniVersion.empty();
}

bool MiniInitTask::CanBeInstalled(const std::wstring& releaseVersion, const std::wstring& installPath) {
  isUpgrade = false;
  isSameRelease = false;
  const std::wstring installed = CPubInst::GetLastVersion();
  if (releaseVersion.empty() || installed.empty() || installPath.empty()) {
    LogNotice("[CanBeInstalled]version or rpapath empty exist in registry.");
    return true;
  }
  const std::wstring studio = installPath + kStudioProgram;
  if (!FileExistsW(studio)) {
    LogNotice("[CanBeInstalled]check file %s not exist.", WideToUtf8(studio).c_str());
    return true;
  }
  const VersionComparison comparison = CompareReleaseVersion(releaseVersion, installed);
  if (*comparison.logLine != '\0') LogNotice("%s", comparison.logLine);
  isUpgrade = comparison.verdict == VersionVerdict::kUpgrade;
  isSameRelease = comparison.sameRelease;
  return comparison.verdict != VersionVerdict::kNewerInstalled;
}
