// The installer program as a user starts it.
//   bench_program paint PROGRAM FLOOR ROUNDS
//     From process creation to the first paint of the check page, against the floor program's
//     window painted in its colour; alternating runs, the median of each. Prints "program_ms=",
//     "floor_ms=" and "ratio=".
//   bench_program install PROGRAM
//     A quick install through the wizard (the override file beside the program names the release
//     server); prints "seconds=" (install click to the finish page) and "peak_working_set=" (bytes).
//   bench_program logserver PROGRAM UP DOWN SILENT ROUNDS
//     Quick installs through the wizard by copies of the program whose install events go to the
//     log server at UP (answering), DOWN (refusing connections) and SILENT (never answering), in
//     alternating rounds after a warm-up; prints each one's median install and exit time
//     ("<server>_seconds=", "<server>_exit_ms=") and the install time against UP ("<server>_ratio=").
//   bench_program silent PROGRAM ROUNDS
//     The same quick install through the wizard and with /S, from the process's start to the
//     finish page or to the process's end, in alternating rounds after a warm-up; prints the
//     medians ("wizard_seconds=", "silent_seconds=") and silent against wizard ("ratio=").
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "program_config.h"
#include "util/string_utils.h"
#include "wizard_screen.h"

namespace {

constexpr DWORD kTimeoutMs = 60000;

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

HANDLE Launch(const std::wstring& program, const std::wstring& arguments = L"") {
  std::wstring command = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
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

struct InstallRun {
  double seconds = 0;  // the install click to the finish page
  double fromStart = 0;  // the process's start to the finish page
  double exitMs = 0;   // the close click to the process's end
  size_t peakWorkingSet = 0;
};

// A quick install through the wizard; false when it did not reach the finish page.
bool QuickInstall(const std::wstring& program, InstallRun& run) {
  LARGE_INTEGER launched;
  QueryPerformanceCounter(&launched);
  HANDLE process = Launch(program);
  if (process == nullptr) return false;
  HWND window = nullptr;
  const bool ready = PollUntil([&] {
    window = FindWindowW(L"VODozUvozizazod", nullptr);
    return window != nullptr && wizard::ShownPage(wizard::Shot(window)) == 1;
  });
  if (!ready) {
    fprintf(stderr, "the quick page did not come\n");
    End(process);
    return false;
  }
  Sleep(500);
  wizard::Click(window, wizard::kAgreeBox);
  LARGE_INTEGER start, finished, ended;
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
  QueryPerformanceCounter(&ended);
  CloseHandle(process);
  if (page != 4) {
    fprintf(stderr, "the install did not finish (page %d)\n", page);
    return false;
  }
  run.seconds = Milliseconds(start, finished) / 1000.0;
  run.fromStart = Milliseconds(launched, finished) / 1000.0;
  run.exitMs = Milliseconds(finished, ended);
  run.peakWorkingSet = static_cast<size_t>(memory.PeakWorkingSetSize);
  return true;
}

int Install(const std::wstring& program) {
  InstallRun run;
  if (!QuickInstall(program, run)) return 1;
  printf("seconds=%.2f\npeak_working_set=%zu\n", run.seconds, run.peakWorkingSet);
  return 0;
}

int LogServer(const std::wstring& program, const std::vector<std::wstring>& servers, int rounds) {
  const wchar_t* const names[] = {L"up", L"down", L"silent"};
  std::vector<std::wstring> copies;
  for (size_t i = 0; i < servers.size(); ++i) {
    copies.push_back(program.substr(0, program.rfind(L'.')) + L"-" + names[i] + L".exe");
    if (!CopyFileW(program.c_str(), copies[i].c_str(), FALSE) ||
        !e2e::SetProgramLogServer(copies[i], WideToUtf8(servers[i]))) {
      fprintf(stderr, "cannot make %ls\n", copies[i].c_str());
      return 1;
    }
  }
  // The warm-up installs the product, so every measured install replaces an installed one.
  InstallRun run;
  if (!QuickInstall(copies[0], run)) return 1;
  std::vector<std::vector<double>> seconds(copies.size()), exitMs(copies.size());
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < copies.size(); ++i) {
      if (!QuickInstall(copies[i], run)) return 1;
      printf("round %d: %ls install %.2f s, exit %.0f ms\n", round + 1, names[i], run.seconds, run.exitMs);
      seconds[i].push_back(run.seconds);
      exitMs[i].push_back(run.exitMs);
    }
  }
  for (size_t i = 0; i < copies.size(); ++i) {
    printf("%ls_seconds=%.2f\n%ls_exit_ms=%.0f\n%ls_ratio=%.3f\n", names[i], Median(seconds[i]), names[i],
           Median(exitMs[i]), names[i], Median(seconds[i]) / Median(seconds[0]));
  }
  return 0;
}

// A silent quick install: seconds from the process's start to its end; negative when it failed.
double SilentInstall(const std::wstring& program) {
  LARGE_INTEGER start, ended;
  QueryPerformanceCounter(&start);
  HANDLE process = Launch(program, L"/S");
  if (process == nullptr) return -1;
  const bool done = WaitForSingleObject(process, 300000) == WAIT_OBJECT_0;
  QueryPerformanceCounter(&ended);
  DWORD code = 1;
  GetExitCodeProcess(process, &code);
  if (!done) TerminateProcess(process, 1);
  CloseHandle(process);
  if (!done || code != 0) {
    fprintf(stderr, "the silent install ended with %lu\n", static_cast<unsigned long>(code));
    return -1;
  }
  return Milliseconds(start, ended) / 1000.0;
}

// Forgets the installed product's version, so the next install does not find this release
// installed (a silent run would then do nothing); its files and folder stay.
void ForgetInstalledVersion() {
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VUD2020", L"RPAVersion");
}

int Silent(const std::wstring& program, int rounds) {
  // The warm-up installs the product, so every measured install replaces an installed one.
  InstallRun run;
  if (!QuickInstall(program, run)) return 1;
  std::vector<double> wizardSeconds, silentSeconds;
  for (int round = 0; round < rounds; ++round) {
    ForgetInstalledVersion();
    if (!QuickInstall(program, run)) return 1;
    ForgetInstalledVersion();
    const double silent = SilentInstall(program);
    if (silent < 0) return 1;
    printf("round %d: wizard %.2f s, silent %.2f s\n", round + 1, run.fromStart, silent);
    wizardSeconds.push_back(run.fromStart);
    silentSeconds.push_back(silent);
  }
  printf("wizard_seconds=%.2f\nsilent_seconds=%.2f\nratio=%.3f\n", Median(wizardSeconds), Median(silentSeconds),
         Median(silentSeconds) / Median(wizardSeconds));
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"paint" && argc == 5) return Paint(argv[2], argv[3], _wtoi(argv[4]));
  if (mode == L"install" && argc == 3) return Install(argv[2]);
  if (mode == L"silent" && argc == 4) return Silent(argv[2], _wtoi(argv[3]));
  if (mode == L"logserver" && argc == 7) return LogServer(argv[2], {argv[3], argv[4], argv[5]}, _wtoi(argv[6]));
  fprintf(stderr,
          "usage: bench_program paint PROGRAM FLOOR ROUNDS | install PROGRAM | logserver PROGRAM UP DOWN SILENT "
          "ROUNDS\n");
  return 2;
}
