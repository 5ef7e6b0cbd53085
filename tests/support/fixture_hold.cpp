// A fixture program that holds something from another process until the test lets it go.
#include "fixture_hold.h"

#include "program_runner.h"

namespace {

// How long a test waits for the program to hold what it holds, or to end once released.
constexpr DWORD kHoldTimeoutMs = 20000;

}  // namespace

FixtureHold::FixtureHold(const std::wstring& program, const std::wstring& before, const std::wstring& after) {
  static LONG counter = 0;
  const std::wstring tag = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()) + L"-" +
                           std::to_wstring(InterlockedIncrement(&counter));
  const std::wstring readyName = L"qor-hold-ready-" + tag;
  const std::wstring releaseName = L"qor-hold-release-" + tag;
  m_ready = CreateEventW(nullptr, TRUE, FALSE, readyName.c_str());
  m_release = CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str());
  std::wstring commandLine = L"\"" + BesideTestProgram(program) + L"\" " + before + L" " + readyName + L" " +
                             releaseName + (after.empty() ? L"" : L" " + after);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
    return;
  }
  CloseHandle(started.hThread);
  m_process = started.hProcess;
  HANDLE waits[] = {m_ready, m_process};
  m_held = WaitForMultipleObjects(2, waits, FALSE, kHoldTimeoutMs) == WAIT_OBJECT_0;
}

FixtureHold::~FixtureHold() {
  Release();
  CloseHandle(m_ready);
  CloseHandle(m_release);
}

void FixtureHold::Release() {
  if (m_process == nullptr) return;
  SetEvent(m_release);
  if (WaitForSingleObject(m_process, kHoldTimeoutMs) != WAIT_OBJECT_0) TerminateProcess(m_process, 1);
  CloseHandle(m_process);
  m_process = nullptr;
}
