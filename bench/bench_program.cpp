// The installer program as a user starts it.
//   bench_program paint PROGRAM FLOOR ROUNDS
//     From process creation to the first paint of the check page, against the floor program's
//     window painted in its colour; alternating runs, the median of each. Prints "program_ms=",
//     "floor_ms=" and "ratio=".
//   bench_program install PROGRAM
//     A quick install through the wizard (the override file beside the program names the release
//     server); prints "seconds=" (install click to the finish page) and "peak_working_set=" (bytes).
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "wizard_screen.h"

namespace {

constexpr DWORD kTimeoutMs = 60000;

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

HANDLE Launch(const std::wstring& program) {
  std::wstring command = L"\"" + program + L"\"";
  const std::wstring folder = program.substr(0, program.find_last_of(L'\\'));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                      &process)) {
    return nullptr;
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

// Polls until done says so; false on the timeout.
bool PollUntil(const std::function<bool()>& done, DWORD timeoutMs = kTimeoutMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  while (!done()) {
    if (GetTickCount64() > end) return false;
    Sleep(1);
  }
  return true;
}

void End(HANDLE process) {
  TerminateProcess(process, 0);
  WaitForSingleObject(process, kTimeoutMs);
  CloseHandle(process);
  // Let the window server forget the window before the next start.
  Sleep(500);
}

// Milliseconds from process creation until shown says the window of the class is painted; a
// negative figure when it was not.
double TimeToPaint(const std::wstring& program, const wchar_t* windowClass, bool (*shown)(HWND)) {
  LARGE_INTEGER start, painted;
  QueryPerformanceCounter(&start);
  HANDLE process = Launch(program);
  if (process == nullptr) return -1;
  HWND window = nullptr;
  const bool ok = PollUntil([&] {
    if (window == nullptr) window = FindWindowW(windowClass, nullptr);
    return window != nullptr && IsWindowVisible(window) && shown(window);
  });
  QueryPerformanceCounter(&painted);
  End(process);
  return ok ? Milliseconds(start, painted) : -1;
}

bool FloorPainted(HWND window) {
  const wizard::Rgb centre = wizard::Shot(window).At({410, 284});
  return centre.r == 0x28 && centre.g == 0x78 && centre.b == 0xFF;
}

bool WizardPainted(HWND window) { return wizard::ShownPage(wizard::Shot(window)) >= 0; }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int Paint(const std::wstring& program, const std::wstring& floor, int rounds) {
  std::vector<double> programMs, floorMs;
  for (int round = 0; round < rounds; ++round) {
    const double f = TimeToPaint(floor, L"QORBenchFloor", &FloorPainted);
    const double p = TimeToPaint(program, L"VODozUvozizazod", &WizardPainted);
    if (f < 0 || p < 0) {
      fprintf(stderr, "round %d: a window was not painted (floor %.0f ms, program %.0f ms)\n", round + 1, f, p);
      return 1;
    }
    printf("round %d: program %.0f ms, floor %.0f ms\n", round + 1, p, f);
    programMs.push_back(p);
    floorMs.push_back(f);
  }
  const double program_ms = Median(programMs), floor_ms = Median(floorMs);
  printf("program_ms=%.0f\nfloor_ms=%.0f\nratio=%.2f\n", program_ms, floor_ms, program_ms / floor_ms);
  return 0;
}

int Install(const std::wstring& program) {
  HANDLE process = Launch(program);
  if (process == nullptr) return 1;
  HWND window = nullptr;
  const bool ready = PollUntil([&] {
    window = FindWindowW(L"VODozUvozizazod", nullptr);
    return window != nullptr && wizard::ShownPage(wizard::Shot(window)) == 1;
  });
  if (!ready) {
    fprintf(stderr, "the quick page did not come\n");
    End(process);
    return 1;
  }
  Sleep(500);
  wizard::Click(window, wizard::kAgreeBox);
  LARGE_INTEGER start, finished;
  QueryPerformanceCounter(&start);
  wizard::Click(window, wizard::kNext);
  int page = -1;
  PollUntil(
      [&] {
        page = wizard::ShownPage(wizard::Shot(window));
        return page == 4 || page == 5;
      },
      300000);
  QueryPerformanceCounter(&finished);
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  GetProcessMemoryInfo(process, &memory, sizeof memory);
  wizard::Click(window, wizard::kClose);
  WaitForSingleObject(process, kTimeoutMs);
  CloseHandle(process);
  if (page != 4) {
    fprintf(stderr, "the install did not finish (page %d)\n", page);
    return 1;
  }
  printf("seconds=%.2f\npeak_working_set=%zu\n", Milliseconds(start, finished) / 1000.0,
         static_cast<size_t>(memory.PeakWorkingSetSize));
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"paint" && argc == 5) return Paint(argv[2], argv[3], _wtoi(argv[4]));
  if (mode == L"install" && argc == 3) return Install(argv[2]);
  fprintf(stderr, "usage: bench_program paint PROGRAM FLOOR ROUNDS | install PROGRAM\n");
  return 2;
}
