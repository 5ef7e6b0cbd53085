// The whole install of a release, timed by phase from the notices the install task posts to its
// window. The override file beside this program must name the release server. Prints
// "result=" and, in seconds, "download=" (start to progress 102), "uninstall=" (102 to 110, the
// pause after the uninstall left out), "pause=", "install_list=" (110 to 200: the unpacking and
// the install list), "final_list=" (200 to 299) and "total=".
//   bench_workflow INSTALL_FOLDER
#include <windows.h>

#include <cstdio>
#include <string>

#include "bench_install.h"
#include "tasks/mini_init_task.h"
#include "tasks/mini_window_task.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: bench_workflow INSTALL_FOLDER\n");
    return 2;
  }
  const HWND window = bench::QuickInstallWindow(L"QorBenchWorkflow");

  LARGE_INTEGER start, read{}, unpack{}, finalList{}, end{};
  QueryPerformanceCounter(&start);
  MiniWindowTask task(argv[1], false, L"", L"");
  task.ownerWindow = window;
  task.Start();
  int result = -2;
  int previous = 0;
  MSG message;
  while (result == -2 && GetMessageW(&message, window, 0, 0) > 0) {
    if (message.message != WM_MINI_NOTICE) continue;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    if (static_cast<NoticeKind>(message.wParam) == NoticeKind::kInstallResult) {
      result = *TakeNoticePayload<NoticeKind::kInstallResult>(message.lParam);
      end = now;
      continue;
    }
    const int position = TakeNoticePayload<NoticeKind::kInstallProgress>(message.lParam)->position;
    if (position == 102 && read.QuadPart == 0) read = now;
    // The 110 that starts the install list follows 102, or the uninstall's last position (199);
    // the uninstall's own 110 follows a lower one.
    if (position == 110 && read.QuadPart != 0 && unpack.QuadPart == 0 && (previous == 102 || previous > 110)) {
      unpack = now;
    }
    if (position >= 200 && unpack.QuadPart != 0 && finalList.QuadPart == 0) finalList = now;
    previous = position;
  }
  const double pause = kPauseAfterUninstallMs / 1000.0;
  printf("result=%d\n", result);
  printf("download=%.3f\n", bench::Seconds(start, read));
  printf("uninstall=%.3f\n", bench::Seconds(read, unpack) - pause);
  printf("pause=%.3f\n", pause);
  printf("install_list=%.3f\n", bench::Seconds(unpack, finalList));
  printf("final_list=%.3f\n", bench::Seconds(finalList, end));
  printf("total=%.3f\n", bench::Seconds(start, end));
  return result == 1 ? 0 : 1;
}
