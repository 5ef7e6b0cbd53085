// Tests of the notice protocol against a real window: delivery, payloads and their ownership.
#include "worker/base_task.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "worker/notice.h"
#include "util/scoped_handle.h"

namespace {

// Bound for waiting on the worker; only a failing test waits it out.
constexpr DWORD kWaitMs = 10000;
constexpr wchar_t kWindowClass[] = L"QorTasksNoticeTestWindow";
LRESULT CALLBACK NoticeTestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ::DefWindowProcW(window, message, wParam, lParam);
}

HWND CreateMessageWindow() {
  static const ATOM windowClass = [] {
    WNDCLASSEXW description = {};
    description.cbSize = sizeof(description);
    description.lpfnWndProc = &NoticeTestWindowProc;
    description.hInstance = ::GetModuleHandleW(nullptr);
    description.lpszClassName = kWindowClass;
    return ::RegisterClassExW(&description);
  }();
  if (windowClass == 0) return nullptr;
  return ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr),
                           nullptr);
}

// Runs body on a fresh thread that owns a new message-only window, as the UI thread owns the
// main window; body reads the window's notices with PeekMessage on that thread.
void WithMessageWindow(const std::function<void(HWND)>& body) {
  std::thread([&body] {
    const HWND window = CreateMessageWindow();
    ASSERT_NE(window, nullptr) << "error " << ::GetLastError();
    body(window);
    if (::IsWindow(window)) ::DestroyWindow(window);
  }).join();
}

// Takes the next notice for the window off the calling thread's queue; false when none waits.
bool NextNotice(HWND window, MSG& message) {
  return ::PeekMessageW(&message, window, WM_MINI_NOTICE, WM_MINI_NOTICE, PM_REMOVE) != FALSE;
}

// Whether any notice waits in the calling thread's queue, for any window or none.
bool AnyNoticeQueued() {
  MSG message;
  return ::PeekMessageW(&message, nullptr, WM_MINI_NOTICE, WM_MINI_NOTICE, PM_NOREMOVE) != FALSE;
}

WPARAM KindParam(NoticeKind kind) { return static_cast<WPARAM>(kind); }

// A payload that counts its destructions, to see where a notice's payload is freed.
struct DestructionRecorder {
  explicit DestructionRecorder(int* destructions) : destructions(destructions) {}
  ~DestructionRecorder() { ++*destructions; }
  int* destructions;
};

// Reports all four kinds from its own thread, once, and records the progress hook's calls.
class ReportingTask : public CBaseTask {
 public:
  ~ReportingTask() override { Stop(kWaitMs); }

  bool Run() override {
    allPosted = PostProgress(*this, NoticeKind::kInstallProgress, 150, L"正在安装 QOR") &&
                PostResult(*this, NoticeKind::kInstallResult, -1) &&
                PostProgress(*this, NoticeKind::kCheckProgress, 100, L"") &&
                PostResult(*this, NoticeKind::kCheckResult, 1006);
    ::SetEvent(done.get());
    return false;
  }
  void OnProgressNotice(NoticeKind kind, int position) override { progressSeen.emplace_back(kind, position); }

  ScopedKernelHandle done{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  bool allPosted = false;
  std::vector<std::pair<NoticeKind, int>> progressSeen;
};

TEST(NoticeTest, WorkerNoticesArriveInOrderWithTheirValues) {
  WithMessageWindow([](HWND window) {
    ReportingTask task;
    task.ownerWindow = window;
    ASSERT_EQ(task.Start(), 1);
    ASSERT_EQ(::WaitForSingleObject(task.done.get(), kWaitMs), WAIT_OBJECT_0);
    EXPECT_TRUE(task.allPosted);
    const std::vector<std::pair<NoticeKind, int>> expectedHookCalls = {{NoticeKind::kInstallProgress, 150},
                                                                       {NoticeKind::kCheckProgress, 100}};
    EXPECT_TRUE(task.progressSeen == expectedHookCalls);

    MSG message;
    ASSERT_TRUE(NextNotice(window, message));
    ASSERT_EQ(message.wParam, KindParam(NoticeKind::kInstallProgress));
    const auto installProgress = TakeNoticePayload<NoticeKind::kInstallProgress>(message.lParam);
    EXPECT_EQ(installProgress->position, 150);
    EXPECT_EQ(installProgress->text, L"正在安装 QOR");

    ASSERT_TRUE(NextNotice(window, message));
    ASSERT_EQ(message.wParam, KindParam(NoticeKind::kInstallResult));
    EXPECT_EQ(*TakeNoticePayload<NoticeKind::kInstallResult>(message.lParam), -1);

    ASSERT_TRUE(NextNotice(window, message));
    ASSERT_EQ(message.wParam, KindParam(NoticeKind::kCheckProgress));
    const auto checkProgress = TakeNoticePayload<NoticeKind::kCheckProgress>(message.lParam);
    EXPECT_EQ(checkProgress->position, 100);
    EXPECT_TRUE(checkProgress->text.empty());

    ASSERT_TRUE(NextNotice(window, message));
    ASSERT_EQ(message.wParam, KindParam(NoticeKind::kCheckResult));
    EXPECT_EQ(*TakeNoticePayload<NoticeKind::kCheckResult>(message.lParam), 1006);

    EXPECT_FALSE(NextNotice(window, message));
  });
}

TEST(NoticeTest, PayloadPassesToTheWindowOnlyWhenThePostSucceeds) {
  WithMessageWindow([](HWND window) {
    int destructions = 0;
    ASSERT_TRUE(PostNotice(window, NoticeKind::kInstallResult, std::make_unique<DestructionRecorder>(&destructions)));
    EXPECT_EQ(destructions, 0);
    MSG message;
    ASSERT_TRUE(NextNotice(window, message));
    std::unique_ptr<DestructionRecorder> taken(reinterpret_cast<DestructionRecorder*>(message.lParam));
    taken.reset();
    EXPECT_EQ(destructions, 1);

    ASSERT_TRUE(::DestroyWindow(window));
    EXPECT_FALSE(PostNotice(window, NoticeKind::kInstallResult, std::make_unique<DestructionRecorder>(&destructions)));
    EXPECT_EQ(destructions, 2);

    ReportingTask task;
    task.ownerWindow = window;
    EXPECT_FALSE(PostProgress(task, NoticeKind::kInstallProgress, 20, L"text"));
    EXPECT_FALSE(PostResult(task, NoticeKind::kInstallResult, 1));
  });
}

TEST(NoticeTest, NoticeWithoutAWindowIsFreedAndNotQueued) {
  int destructions = 0;
  EXPECT_FALSE(
      PostNotice(HWND{nullptr}, NoticeKind::kCheckResult, std::make_unique<DestructionRecorder>(&destructions)));
  EXPECT_EQ(destructions, 1);

  ReportingTask task;  // ownerWindow left unset, as after construction
  EXPECT_FALSE(PostResult(task, NoticeKind::kCheckResult, 1001));
  EXPECT_FALSE(PostProgress(task, NoticeKind::kCheckProgress, 5, L"text"));
  EXPECT_FALSE(AnyNoticeQueued());
}

TEST(NoticeTest, KindOfTheOtherPayloadTypeIsRefused) {
  WithMessageWindow([](HWND window) {
    ReportingTask task;
    task.ownerWindow = window;
    EXPECT_FALSE(PostProgress(task, NoticeKind::kInstallResult, 20, L"text"));
    EXPECT_FALSE(PostProgress(task, NoticeKind::kCheckResult, 20, L"text"));
    EXPECT_FALSE(PostResult(task, NoticeKind::kInstallProgress, 1));
    EXPECT_FALSE(PostResult(task, NoticeKind::kCheckProgress, 1));
    EXPECT_TRUE(task.progressSeen.empty());
    EXPECT_FALSE(AnyNoticeQueued());
  });
}

}  // namespace
