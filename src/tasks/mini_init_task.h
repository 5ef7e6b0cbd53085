// The environment check: fetches the release's task file, compares its version with the installed
// product's and tells the window whether the install may go on.
#pragma once

#include <string>

#include "worker/base_task.h"

// How long deleting a check task waits for its thread to end; a thread still running at this
// bound ends the whole installer.
inline constexpr DWORD kMiniInitTaskStopMs = 1000;
// Download attempts of the task file; there is no pause between them.
inline constexpr int kTaskFileAttempts = 3;

// The check of one run: started by the window, it posts check progress (kind 12: a quarter of the
// download, then 50 and 100) and exactly one result (kind 13: CHECK_RESULT_*).
class MiniInitTask : public CBaseTask {
 public:
  // workPath is the installed product's folder (empty when none is registered).
  MiniInitTask();
  ~MiniInitTask() override;

  // The whole check, once (its log lines call it CheckInstallEnvir); always false.
  bool Run() override;

  // Reads miniVersion from the task file; true when it holds a non-empty string "version".
  bool GetMiniVersion(const std::wstring& taskFilePath);
  // Reads miniVersion from a task file's bytes; true when they hold a non-empty string "version".
  bool GetMiniVersionOf(const std::string& text);
  // Whether the release may be installed over what installPath holds; sets isUpgrade when the
  // release is newer. Anything it cannot compare allows the install.
  bool CanBeInstalled(const std::wstring& releaseVersion, const std::wstring& installPath);

  std::string miniVersion;
  bool isUpgrade = false;
  // The downloaded task file's bytes whose version was read, once the check got them: the install
  // runs exactly these. The check keeps no copy on disk: a file any program of the user could reach
  // (the temporary folder; under the system account one that every user can write) would let them
  // choose what the elevated install writes to, or what it runs.
  std::string taskFileText;
  // Set by CanBeInstalled: the installed product is this very release (a wizard installs it again).
  bool isSameRelease = false;
  // Whether a newer installed product is started after it is refreshed; not in an unattended
  // install, where nobody is there to use it. Set before Start.
  bool startsInstalledProduct = true;
  // The task file was not downloaded because the user's proxy wants a sign-in.
  bool proxySignInRequired = false;

 private:
  static void OnDownloadProgress(int percent, void* task);
  // Posts progress 100, waits briefly and posts the result.
  void Finish(int result);
};
