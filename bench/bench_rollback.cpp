// A rollback against the install it undoes: the release is installed, then installed again over
// itself (once to count its steps), then again with the machine giving out at the final list's
// last service start. Prints, in seconds,
// "install=" (the second install's start to that failure) and "rollback=" (the failure to the
// result, the rollback of everything done so far), and "steps=" (the step that failed).
//   bench_rollback INSTALL_FOLDER
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "failing_operations.h"
#include "bench_install.h"
#include "tasks/mini_window_task.h"

namespace {

// One install into folder with the machine giving out from step failFrom on; its result.
int Install(HWND window, const wchar_t* folder, int failFrom, std::vector<std::string>* names, LARGE_INTEGER* failed) {
  MiniWindowTask task(folder, false, L"", L"");
  task.ownerWindow = window;
  task.WrapOperations([=](IInstallOperations& operations) {
    auto failing = std::make_unique<FailingOperations>(operations, failFrom, names);
    failing->OnFirstFailure([failed] { QueryPerformanceCounter(failed); });
    return failing;
  });
  task.Start();
  MSG message;
  while (GetMessageW(&message, window, 0, 0) > 0) {
    if (message.message != WM_MINI_NOTICE) continue;
    if (static_cast<NoticeKind>(message.wParam) == NoticeKind::kInstallResult) {
      return *TakeNoticePayload<NoticeKind::kInstallResult>(message.lParam);
    }
    TakeNoticePayload<NoticeKind::kInstallProgress>(message.lParam);
  }
  return -2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: bench_rollback INSTALL_FOLDER\n");
    return 2;
  }
  const HWND window = bench::QuickInstallWindow(L"QorBenchRollback");
  // The earlier release, then the same upgrade as the one that fails, to count its steps.
  std::vector<std::string> names;
  LARGE_INTEGER unused{};
  if (Install(window, argv[1], INT_MAX, nullptr, &unused) != 1 ||
      Install(window, argv[1], INT_MAX, &names, &unused) != 1) {
    fprintf(stderr, "the installs before the rollback failed\n");
    return 1;
  }
  int lastStart = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == "DoStartSevice") lastStart = static_cast<int>(i) + 1;
  }
  LARGE_INTEGER start, failed{}, end;
  QueryPerformanceCounter(&start);
  const int result = Install(window, argv[1], lastStart, nullptr, &failed);
  QueryPerformanceCounter(&end);
  printf("result=%d\nsteps=%d\n", result, lastStart);
  printf("install=%.3f\n", bench::Seconds(start, failed));
  printf("rollback=%.3f\n", bench::Seconds(failed, end));
  return result == 0 && failed.QuadPart != 0 ? 0 : 1;
}
