// Tests of the worker thread base on real threads: start results, the run loop, stopping.
#include "worker/service_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/process_exit_code.h"
#include "util/scoped_handle.h"

namespace {

// Bound for every wait on something that should happen promptly; only a failing test waits it out.
constexpr DWORD kWaitMs = 10000;
// A stop bound of a test: a blocked Run is handed to OnStopTimeout after about this time.
constexpr DWORD kStopBoundMs = 200;
// Lower bound for a measured stop: the wait must have been honoured first.
constexpr double kStopAtLeastMs = 150.0;

ScopedKernelHandle CreateManualEvent() { return ScopedKernelHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr)); }

// A real handle to the calling thread, so a test can wait for that thread to end.
ScopedKernelHandle DuplicateCurrentThread() {
  HANDLE thread = nullptr;
  ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &thread,
                    SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, 0);
  return ScopedKernelHandle(thread);
}

bool HasEnded(const ScopedKernelHandle& thread, DWORD waitMs) {
  return ::WaitForSingleObject(thread.get(), waitMs) == WAIT_OBJECT_0;
}

DWORD ExitCodeOf(const ScopedKernelHandle& thread) {
  DWORD code = STILL_ACTIVE;
  ::GetExitCodeThread(thread.get(), &code);
  return code;
}

// A task whose hooks are set by each test. It records its thread at start and counts its calls.
class ScriptedTask : public CServiceThread {
 public:
  ~ScriptedTask() override { Stop(kWaitMs); }

  using CServiceThread::StartWith;

  bool OnThreadStart() override {
    thread = DuplicateCurrentThread();
    return onStart();
  }
  bool OnThreadExit() override {
    ++exitCalls;
    return true;
  }
  bool Run() override { return run(++runCalls); }
  // The installer ends itself here; a test records the call and lets its Run go instead.
  void OnStopTimeout(DWORD waitedMs) override {
    stopTimeouts.push_back(waitedMs);
    onStopTimeout();
  }

  std::function<bool()> onStart = [] { return true; };
  std::function<bool(int call)> run = [](int) { return false; };
  std::function<void()> onStopTimeout = [] {};
  std::vector<DWORD> stopTimeouts;
  std::atomic<int> runCalls{0};
  std::atomic<int> exitCalls{0};
  // The worker thread of the latest start; written before Start returns.
  ScopedKernelHandle thread;
};

// A Run that reports it has been entered and then blocks until released (or kWaitMs passes).
std::function<bool(int)> BlockingRun(HANDLE entered, HANDLE release) {
  return [entered, release](int) {
    ::SetEvent(entered);
    ::WaitForSingleObject(release, kWaitMs);
    return false;
  };
}

uintptr_t __cdecl FailingBeginThread(void*, unsigned, unsigned(__stdcall*)(void*), void*, unsigned, unsigned*) {
  return 0;
}

HANDLE WINAPI FailingCreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD) {
  ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

TEST(ServiceThreadTest, RunReturningFalseEndsTheThreadAfterOneCall) {
  ScriptedTask task;
  ASSERT_EQ(task.Start(), 1);
  ASSERT_TRUE(HasEnded(task.thread, kWaitMs));
  EXPECT_EQ(task.runCalls.load(), 1);
  EXPECT_EQ(task.exitCalls.load(), 1);
  EXPECT_EQ(ExitCodeOf(task.thread), 0u);
  EXPECT_FALSE(task.IsRunning());
}

TEST(ServiceThreadTest, StartOnARunningTaskReturnsMinusOneAndLeavesTheThreadAlone) {
  ScopedKernelHandle entered = CreateManualEvent();
  ScopedKernelHandle release = CreateManualEvent();
  ScriptedTask task;
  task.run = BlockingRun(entered.get(), release.get());
  ASSERT_EQ(task.Start(), 1);
  ASSERT_EQ(::WaitForSingleObject(entered.get(), kWaitMs), WAIT_OBJECT_0);
  const DWORD workerId = ::GetThreadId(task.thread.get());

  EXPECT_EQ(task.Start(), -1);
  EXPECT_TRUE(task.IsRunning());
  EXPECT_EQ(::GetThreadId(task.thread.get()), workerId);
  EXPECT_FALSE(HasEnded(task.thread, 0));

  // The same thread goes on to end its loop normally rather than being cut off.
  ::SetEvent(release.get());
  ASSERT_TRUE(HasEnded(task.thread, kWaitMs));
  EXPECT_EQ(task.runCalls.load(), 1);
  EXPECT_EQ(task.exitCalls.load(), 1);
}

TEST(ServiceThreadTest, RunThatThrowsIsReportedAndCalledAgain) {
  ScriptedTask task;
  task.run = [](int call) -> bool {
    if (call == 1) throw std::runtime_error("first");
    if (call == 2) throw 2;  // not derived from std::exception
    return false;
  };
  testing::internal::CaptureStdout();
  const int started = task.Start();
  const bool ended = HasEnded(task.thread, kWaitMs);
  const std::string output = testing::internal::GetCapturedStdout();

  ASSERT_EQ(started, 1);
  ASSERT_TRUE(ended);
  EXPECT_EQ(output, "Thread exptect\nThread exptect\n");
  EXPECT_EQ(task.runCalls.load(), 3);
  EXPECT_EQ(task.exitCalls.load(), 1);
  EXPECT_EQ(ExitCodeOf(task.thread), 0u);
}

TEST(ServiceThreadTest, StopEndsALoopThatTestsTheRunFlagWithoutTermination) {
  ScopedKernelHandle entered = CreateManualEvent();
  ScriptedTask task;
  task.run = [&entered](int) {
    ::SetEvent(entered.get());
    return true;
  };
  ASSERT_EQ(task.Start(), 1);
  ASSERT_EQ(::WaitForSingleObject(entered.get(), kWaitMs), WAIT_OBJECT_0);

  EXPECT_TRUE(task.Stop(kWaitMs));
  ASSERT_TRUE(HasEnded(task.thread, 0));
  EXPECT_EQ(task.exitCalls.load(), 1);  // the loop ended itself: its exit hook ran
  EXPECT_FALSE(task.IsRunning());
}

// A Run that does not look at the run flag is never killed on its own: a thread cut off in the
// middle can hold the heap's or the log's lock forever. Stop waits its bound, hands the hang to
// OnStopTimeout (which ends the whole installer) and otherwise waits for the thread's own end.
TEST(ServiceThreadTest, AThreadThatDoesNotStopIsNeverKilledAlone) {
  ScopedKernelHandle entered = CreateManualEvent();
  ScopedKernelHandle release = CreateManualEvent();
  ScriptedTask task;
  task.run = BlockingRun(entered.get(), release.get());
  task.onStopTimeout = [&release] { ::SetEvent(release.get()); };
  ASSERT_EQ(task.Start(), 1);
  ASSERT_EQ(::WaitForSingleObject(entered.get(), kWaitMs), WAIT_OBJECT_0);

  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(task.Stop(kStopBoundMs));
  const double stopMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();

  EXPECT_EQ(task.stopTimeouts, std::vector<DWORD>{kStopBoundMs});
  EXPECT_GE(stopMs, kStopAtLeastMs);
  EXPECT_TRUE(HasEnded(task.thread, 0)) << "the thread outlived Stop";
  EXPECT_EQ(task.exitCalls.load(), 1);  // it ended by itself: its exit hook ran
  EXPECT_EQ(ExitCodeOf(task.thread), 0u);
  EXPECT_FALSE(task.IsRunning());
}

TEST(ServiceThreadTest, TerminateEndsTheThreadWithTheGivenCode) {
  ScopedKernelHandle entered = CreateManualEvent();
  ScopedKernelHandle neverSet = CreateManualEvent();
  ScriptedTask task;
  task.run = BlockingRun(entered.get(), neverSet.get());
  ASSERT_EQ(task.Start(), 1);
  ASSERT_EQ(::WaitForSingleObject(entered.get(), kWaitMs), WAIT_OBJECT_0);

  EXPECT_TRUE(task.Terminate(7));
  ASSERT_TRUE(HasEnded(task.thread, 0));
  EXPECT_EQ(ExitCodeOf(task.thread), 7u);
  EXPECT_FALSE(task.IsRunning());
}

TEST(ServiceThreadTest, RefusedStartGivesMinusThreeAndNoThread) {
  struct Case {
    const char* name;
    std::function<bool()> onStart;
  };
  const Case cases[] = {
      {"returns false", [] { return false; }},
      {"throws", []() -> bool { throw std::runtime_error("refused"); }},
  };
  for (const Case& c : cases) {
    ScriptedTask task;
    task.onStart = c.onStart;
    EXPECT_EQ(task.Start(), -3) << c.name;
    EXPECT_FALSE(task.IsRunning()) << c.name;
    EXPECT_TRUE(HasEnded(task.thread, 0)) << c.name;
    EXPECT_EQ(task.runCalls.load(), 0) << c.name;
    EXPECT_EQ(task.exitCalls.load(), 1) << c.name;
  }
}

TEST(ServiceThreadTest, AnEndedTaskCanBeStartedAgain) {
  ScriptedTask task;
  ASSERT_EQ(task.Start(), 1);
  ASSERT_TRUE(HasEnded(task.thread, kWaitMs));
  EXPECT_FALSE(task.IsRunning());

  ASSERT_EQ(task.Start(), 1);
  ASSERT_TRUE(HasEnded(task.thread, kWaitMs));
  EXPECT_EQ(task.runCalls.load(), 2);
  EXPECT_EQ(task.exitCalls.load(), 2);
}

TEST(ServiceThreadTest, StartFallsBackToTheSystemThreadCreation) {
  ScriptedTask task;
  ASSERT_EQ(task.StartWith({&FailingBeginThread, &::CreateThread}), 1);
  ASSERT_TRUE(HasEnded(task.thread, kWaitMs));
  EXPECT_EQ(task.runCalls.load(), 1);
}

TEST(ServiceThreadTest, StartWithoutAnyThreadReturnsMinusFourAndLeavesTheTaskStartable) {
  ScriptedTask task;
  EXPECT_EQ(task.StartWith({&FailingBeginThread, &FailingCreateThread}), -4);
  EXPECT_FALSE(task.IsRunning());
  EXPECT_EQ(task.runCalls.load(), 0);
  EXPECT_EQ(task.exitCalls.load(), 0);

  ASSERT_EQ(task.Start(), 1);
  ASSERT_TRUE(HasEnded(task.thread, kWaitMs));
  EXPECT_EQ(task.runCalls.load(), 1);
}

// A worker with the product's own OnStopTimeout whose Run ignores the run flag for kWaitMs.
class UnstoppableTask : public CServiceThread {
 public:
  explicit UnstoppableTask(HANDLE entered) : m_entered(entered) {}
  ~UnstoppableTask() override { Stop(INFINITE); }
  bool Run() override {
    ::SetEvent(m_entered);
    ::WaitForSingleObject(m_neverSet.get(), kWaitMs);
    return false;
  }

 private:
  HANDLE m_entered;
  ScopedKernelHandle m_neverSet = CreateManualEvent();
};

// A worker that does not stop ends the whole installer with the run's own exit code, as it stands
// at that moment: a deployment tool must not read "installed" (0) for a run that failed or has no
// outcome yet. The end happens in a child process of the test program.
TEST(ServiceThreadDeathTest, AWorkerThatDoesNotStopEndsTheProcessWithTheRunsCode) {
  for (const int code : {1603, 2, 0}) {
    EXPECT_EXIT(
        {
          SetProcessExitCode(code);
          ScopedKernelHandle entered = CreateManualEvent();
          UnstoppableTask task(entered.get());
          if (task.Start() == 1 && ::WaitForSingleObject(entered.get(), kWaitMs) == WAIT_OBJECT_0) {
            task.Stop(kStopBoundMs);
          }
        },
        testing::ExitedWithCode(code), "")
        << code;
  }
}

}  // namespace
