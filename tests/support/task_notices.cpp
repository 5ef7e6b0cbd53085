// A message-only window on a thread of its own stands in for the main window.
#include "task_notices.h"

#include <thread>

#include <gtest/gtest.h>

namespace {

constexpr wchar_t kWindowClass[] = L"QorTaskNoticeWindow";

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// Takes one notice from the queue into run; false when none is waiting.
bool TakeNotice(HWND window, TaskRun& run) {
  MSG message;
  if (!PeekMessageW(&message, window, WM_MINI_NOTICE, WM_MINI_NOTICE, PM_REMOVE)) return false;
  const NoticeKind kind = static_cast<NoticeKind>(message.wParam);
  switch (kind) {
    case NoticeKind::kInstallProgress:
    case NoticeKind::kCheckProgress: {
      const auto notice = TakeNoticePayload<NoticeKind::kInstallProgress>(message.lParam);
      run.notices.push_back({kind, notice->position, notice->text});
      break;
    }
    case NoticeKind::kInstallResult:
    case NoticeKind::kCheckResult:
      run.notices.push_back({kind, *TakeNoticePayload<NoticeKind::kInstallResult>(message.lParam), L""});
      break;
  }
  return true;
}

bool IsResult(const RecordedNotice& notice) {
  return notice.kind == NoticeKind::kInstallResult || notice.kind == NoticeKind::kCheckResult;
}

}  // namespace

std::vector<int> TaskRun::Positions(NoticeKind kind) const {
  std::vector<int> positions;
  for (const RecordedNotice& notice : notices) {
    if (notice.kind == kind) positions.push_back(notice.position);
  }
  return positions;
}

std::vector<RecordedNotice> TaskRun::Of(NoticeKind kind) const {
  std::vector<RecordedNotice> found;
  for (const RecordedNotice& notice : notices) {
    if (notice.kind == kind) found.push_back(notice);
  }
  return found;
}

TaskRun DriveTask(const std::function<std::unique_ptr<CBaseTask>()>& make, const TaskDrive& drive) {
  TaskRun run;
  std::thread([&] {
    static const ATOM windowClass = [] {
      WNDCLASSEXW description{};
      description.cbSize = sizeof description;
      description.lpfnWndProc = &WindowProc;
      description.hInstance = GetModuleHandleW(nullptr);
      description.lpszClassName = kWindowClass;
      return RegisterClassExW(&description);
    }();
    ASSERT_NE(windowClass, 0);
    const HWND window =
        CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    std::unique_ptr<CBaseTask> task = make();
    task->ownerWindow = window;
    EXPECT_EQ(task->Start(), 1);
    const DWORD limit = drive.deleteAfterMs != 0 ? drive.deleteAfterMs : drive.resultTimeoutMs;
    const ULONGLONG start = GetTickCount64();
    bool resulted = false;
    while (!resulted && GetTickCount64() - start < limit) {
      if (!TakeNotice(window, run)) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_POSTMESSAGE);
        continue;
      }
      resulted = IsResult(run.notices.back()) && drive.deleteAfterMs == 0;
    }
    if (resulted && drive.onResult) drive.onResult(*task);
    const ULONGLONG deleteStart = GetTickCount64();
    task.reset();
    if (!resulted) run.deleteMs = GetTickCount64() - deleteStart;
    while (TakeNotice(window, run)) {
    }
    DestroyWindow(window);
  }).join();
  return run;
}
