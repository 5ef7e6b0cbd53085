// The base of the installer's tasks and the calls they report progress and results with.
#pragma once

#include <windows.h>

#include <string>

#include "worker/notice.h"
#include "worker/service_thread.h"

// A worker task that reports to one window. The creator sets ownerWindow after constructing the
// task and before starting it.
class CBaseTask : public CServiceThread {
 public:
  // Called by PostProgress before it posts, on the task's thread, whether or not the post then
  // succeeds: a task that keeps its current progress does so here. Does nothing by default.
  virtual void OnProgressNotice(NoticeKind kind, int position);

  // The window that receives the task's WM_MINI_NOTICE; null until the creator sets it.
  HWND ownerWindow = nullptr;
  // The folder the task works on; empty unless the task fills it.
  std::wstring workPath;
};

// Posts a ProgressNotice (position, text) of kind kInstallProgress or kCheckProgress to the
// task's owner window. Returns false, with nothing posted and nothing left allocated, for any
// other kind, when the post fails, or when called on a worker that is being stopped (its window
// has let go of it; a late notice would reach the window's next task).
bool PostProgress(CBaseTask& task, NoticeKind kind, int position, const std::wstring& text);

// Posts value as the int payload of kind kInstallResult or kCheckResult to the task's owner
// window. Returns false, with nothing posted and nothing left allocated, for any other kind, when
// the post fails, or on a worker that is being stopped.
bool PostResult(CBaseTask& task, NoticeKind kind, int value);
