// The installer's wizard: six pages (environment check, quick install, custom install, installing,
// finished, failed) over the skin's "For_Mini_Install.xml"; it starts the check and the install
// tasks and follows them through their notices.
#pragma once

#include <memory>
#include <string>

#include "toolkit/window_impl_base.h"

class MiniInitTask;
class MiniWindowTask;

// The wizard's pages, in the order of "wizard_setup_tab".
enum WizardPage : int {
  kPageCheck = 0,
  kPageQuick = 1,
  kPageCustom = 2,
  kPageInstalling = 3,
  kPageFinished = 4,
  kPageFailed = 5,
};

// The window's timers.
inline constexpr UINT kErrTipTimer = 15;
inline constexpr UINT kErrTipTimerMs = 3000;
inline constexpr UINT kInstallingGifTimer = 100;
inline constexpr UINT kInstallingGifTimerMs = 10000;
// A passive install's failure page stays this long, then the program ends.
inline constexpr UINT kPassiveEndTimer = 101;
inline constexpr UINT kPassiveEndTimerMs = 10000;
// Starts the check and makes the hidden message box and tips windows after the first paint.
inline constexpr UINT kAfterFirstPaintTimer = 102;

// The wizard. Made on the heap by the program's entry; it deletes itself when its window ends.
class MiniWindow : public WindowImplBase {
 public:
  MiniWindow();
  ~MiniWindow() override;

  const wchar_t* GetWindowClassName() const override { return L"VODozUvozizazod"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void InitWindow() override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
  void Notify(TNotifyUI& msg) override;

  void selectPage(int index);
  void initDiskList();
  void onDiskSelected();

  void startInitTask();
  void startInstall();
  void onClick(CControlUI* sender);
  void onProgress(int position, const std::wstring& text);
  void onInstallResult(int result);
  void onCheckProgress(int percent);
  void setupToolsCallBack(int code);
  void switchInstallingGif();
  void installPlugins();

  void closeMainFrameCallBack(bool ok);
  void outOfSpaceCallBack(bool ok);
  void agreeLinkCallBack(bool ok);
  void threadErrorCallBack(bool ok);
  void quitCallBack(bool ok);

 protected:
  std::wstring GetSkinFile() override { return L"For_Mini_Install.xml"; }
  void OnFinalMessage(HWND hWnd) override;

 private:
  void RequestQuit();
  // An unattended install (the command line's /S or /passive) after the check: the install the
  // quick install makes, or the command line's folder and components, or the end with the
  // outcome's exit code.
  void ContinueUnattended(int checkResult);
  // Ends an unattended run with code: at once, or after the failure page for a passive one.
  void EndUnattended(int code, const std::wstring& failureText = L"");
  // Makes and starts the install task for installPath; false (with the box that says so) when it
  // could not start.
  bool StartInstallTask();
  // The quit: both windows hidden at once, then the running tasks stopped (each waits for its thread).
  void HideAndStopTasks();
  void FinishAction();
  void Retry();
  void OnSelectChanged(CControlUI* sender);
  bool SyncComponentSelection();
  void ShowBox(const char* textKey, void (MiniWindow::*handler)(bool));
  void EnableControl(const wchar_t* name, bool enabled);
  bool IsChecked(const wchar_t* name);
  void SetChecked(const wchar_t* name, bool selected, bool notify);

  std::unique_ptr<MiniWindowTask> installTask;
  std::unique_ptr<MiniInitTask> initTask;
  std::wstring installPath;
  bool installStarted = false;
  bool installSucceeded = false;
  bool diskEnough = false;
  bool keepOld = false;
  std::wstring platform;
  // The task file's bytes the environment check verified; the install runs exactly these.
  std::string m_taskFileText;
};

// Makes the wizard's window: titled from the language table, icon group 107, centred and shown
// (hidden for /S). False, with an ERROR line, when there is no window: no memory for it, the
// system refused it (a non-interactive desktop whose heap is used up, no display) or it was
// destroyed while it was made; its object is gone then.
bool CreateMainWindow(HINSTANCE instance);
