// A launcher that starts one program and owns the handles of the process and of its standard streams.
#include "util/tarnex_process.h"

namespace Velmora {

// The start-up record is the installer's own; on i686 the structure is 68 bytes.
static_assert(sizeof(void*) != 4 || sizeof(STARTUPINFOW) == 68);

CTarnexBasedProcess::CTarnexBasedProcess(const wchar_t* commandLine, bool waitOnDestruction)
    : m_bWaitOnDestruction(waitOnDestruction), m_szCommandLine(commandLine != nullptr ? commandLine : L"") {}

CTarnexBasedProcess::~CTarnexBasedProcess() {
  if (m_hProcess) {
    if (m_bWaitOnDestruction) WaitForSingleObject(m_hProcess.get(), INFINITE);
    m_hProcess.reset();
    m_hThread.reset();
  }
  m_hStdInput.reset();
  m_hPipeRead.reset();
  m_hStdOutput.reset();
  m_hSpare.reset();
}

void CTarnexBasedProcess::SetStdInput(HANDLE handle) { m_hStdInput.reset(handle); }

void CTarnexBasedProcess::SetStdOutput(HANDLE handle) { m_hStdOutput.reset(handle); }

void CTarnexBasedProcess::SetPipeReadEnd(HANDLE handle) { m_hPipeRead.reset(handle); }

void CTarnexBasedProcess::SetSpareHandle(HANDLE handle) { m_hSpare.reset(handle); }

void CTarnexBasedProcess::SetInheritHandles(bool inherit) { m_bInheritHandles = inherit; }

bool CTarnexBasedProcess::StartProcess(bool suspended, bool hidden) {
  if (m_hProcess) return false;

  STARTUPINFOW startup{};
  GetStartupInfoW(&startup);
  startup.cb = sizeof(startup);
  if (hidden) {
    startup.dwFlags |= STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
  } else {
    // The installer's own start-up may carry a show command; the child is to use its default.
    startup.dwFlags &= ~STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
  }
  if (m_hStdInput || m_hStdOutput) {
    startup.dwFlags |= STARTF_USESTDHANDLES;
    startup.hStdInput = m_hStdInput.get();
    startup.hStdOutput = m_hStdOutput.get();
    startup.hStdError = m_hStdOutput.get();
  }

  DWORD flags = CREATE_UNICODE_ENVIRONMENT | NORMAL_PRIORITY_CLASS | CREATE_NEW_CONSOLE;
  if (suspended) flags |= CREATE_SUSPENDED;

  // CreateProcessW may write into the command line, so it gets a copy of its own.
  std::wstring commandLine = m_szCommandLine;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, m_bInheritHandles, flags, nullptr, nullptr,
                      &startup, &started)) {
    return false;
  }
  m_hProcess.reset(started.hProcess);
  m_hThread.reset(started.hThread);
  return true;
}

HANDLE CTarnexBasedProcess::GetProcessHandle() const { return m_hProcess.get(); }

HANDLE CTarnexBasedProcess::GetThreadHandle() const { return m_hThread.get(); }

HANDLE CTarnexBasedProcess::GetPipeReadEnd() const { return m_hPipeRead.get(); }

}  // namespace Velmora
