// A launcher that starts one program and owns the handles of the process and of its standard streams.
#pragma once

#include <windows.h>

#include <string>

#include "util/scoped_handle.h"

namespace Velmora {

class CTarnexBasedProcess {
 public:
  // commandLine is the complete command line, program first (null counts as empty). With
  // waitOnDestruction the destructor waits, without limit, for a started process to end.
  explicit CTarnexBasedProcess(const wchar_t* commandLine, bool waitOnDestruction = false);
  // Waits for the process when asked to, then closes every handle the launcher holds.
  virtual ~CTarnexBasedProcess();
  CTarnexBasedProcess(const CTarnexBasedProcess&) = delete;
  CTarnexBasedProcess& operator=(const CTarnexBasedProcess&) = delete;

  // The handles below are taken over (closed with the launcher or when replaced). When a standard
  // input or output handle is held, the child gets them as its standard input, output and error;
  // they reach it only when SetInheritHandles(true) is set and the handles are inheritable.
  void SetStdInput(HANDLE handle);
  void SetStdOutput(HANDLE handle);
  // The read end of a pipe whose write end is the standard output, kept for the caller to read.
  void SetPipeReadEnd(HANDLE handle);
  // Any further handle that must stay open while the process runs.
  void SetSpareHandle(HANDLE handle);
  // Whether the child inherits the inheritable handles of the installer; off by default.
  void SetInheritHandles(bool inherit);

  // Starts the command line in a new console with normal priority, suspended when asked (resume
  // GetThreadHandle()), with its window hidden when asked (otherwise the child's own default shows).
  // False when a process was already started or the start fails.
  bool StartProcess(bool suspended, bool hidden);

  // The started process and its first thread; null before a successful start. The launcher keeps
  // ownership: wait on them, do not close them.
  HANDLE GetProcessHandle() const;
  HANDLE GetThreadHandle() const;
  HANDLE GetPipeReadEnd() const;

 private:
  bool m_bWaitOnDestruction;
  std::wstring m_szCommandLine;
  ScopedKernelHandle m_hProcess;
  ScopedKernelHandle m_hThread;
  ScopedKernelHandle m_hStdInput;
  ScopedKernelHandle m_hPipeRead;
  ScopedKernelHandle m_hStdOutput;
  ScopedKernelHandle m_hSpare;
  bool m_bInheritHandles = false;
};

}  // namespace Velmora
