// The base of the installer's tasks and the calls they report progress and results with.
#include "worker/base_task.h"

#include <memory>

#include "util/thread_stop.h"

void CBaseTask::OnProgressNotice(NoticeKind /*kind*/, int /*position*/) {}

bool PostProgress(CBaseTask& task, NoticeKind kind, int position, const std::wstring& text) {
  // The window frees the payload by the type the kind names; any other kind would make it free
  // a ProgressNotice as something else.
  if (kind != NoticeKind::kInstallProgress && kind != NoticeKind::kCheckProgress) return false;
  task.OnProgressNotice(kind, position);
  if (ThreadStopRequested()) return false;
  return PostNotice(task.ownerWindow, kind, std::make_unique<ProgressNotice>(ProgressNotice{position, text}));
}

bool PostResult(CBaseTask& task, NoticeKind kind, int value) {
  if (kind != NoticeKind::kInstallResult && kind != NoticeKind::kCheckResult) return false;
  if (ThreadStopRequested()) return false;
  return PostNotice(task.ownerWindow, kind, std::make_unique<int>(value));
}
