// Drives a worker task as the main window does: on a thread with a window of its own that receives
// the task's notices, recording each until the result has come, or deleting the task early.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "worker/base_task.h"

struct RecordedNotice {
  NoticeKind kind;
  int position;  // the progress position or the result value
  std::wstring text;
};

struct TaskRun {
  std::vector<RecordedNotice> notices;
  // How long deleting the task took, when it was deleted before its result.
  ULONGLONG deleteMs = 0;

  std::vector<int> Positions(NoticeKind kind) const;
  std::vector<RecordedNotice> Of(NoticeKind kind) const;
};

struct TaskDrive {
  // Waits this long for the result notice.
  DWORD resultTimeoutMs = 120000;
  // When not 0: deletes the task this long after starting it, result or not, and times the
  // deletion.
  DWORD deleteAfterMs = 0;
  // Called with the task once its result has come, before it is deleted.
  std::function<void(CBaseTask&)> onResult = nullptr;
};

// Makes the task with make (on the driving thread), sets its owner window, starts it and records
// its notices; the task is deleted on that thread. Notices that arrive after the deletion are
// recorded too.
TaskRun DriveTask(const std::function<std::unique_ptr<CBaseTask>()>& make, const TaskDrive& drive = {});
