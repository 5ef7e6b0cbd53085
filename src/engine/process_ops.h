// Process operations of the task engine: kill by image name, start programs, regsvr32 runs.
#pragma once

#include <windows.h>

#include <string>

// Buffer sizes of the command lines, terminating zero included; longer command lines fail.
inline constexpr size_t kRunExeCommandLineChars = 260;
inline constexpr size_t kRegSvrCommandLineBytes = 272;

// Pacing of the operations, in milliseconds.
inline constexpr DWORD kKillPauseMs = 100;
// How long a registering regsvr32 may run before it is taken for one that hangs and is ended.
inline constexpr DWORD kRegSvrWaitMs = 10000;
inline constexpr DWORD kUnRegSvrPauseMs = 500;

// Whether a process's image name as the snapshot reports it equals imageName, ignoring case.
// Folders are not stripped: "\Python\python.exe" never equals "python.exe".
bool ImageNameMatches(const std::wstring& snapshotName, const std::wstring& imageName);
// The path in double quotes when it contains a space, else unchanged.
std::wstring QuoteSpaces(const std::wstring& path);
// DoRunExe's command line: the quoted program, and " " + arguments when there are any. False
// (out untouched) when it does not fit kRunExeCommandLineChars.
bool BuildRunExeCommandLine(const std::wstring& programPath, const std::wstring& arguments, std::wstring& commandLine);
// "Regsvr32 /s [/u] \"<path>\"" over an ANSI path. False (out untouched) when it does not fit
// kRegSvrCommandLineBytes.
bool BuildRegSvrCommandLine(const std::string& ansiDllPath, bool unregister, std::string& commandLine);
// DoCreateProcessHandle_Wait's command line: the quoted program, one space, the arguments.
std::wstring BuildLaunchCommandLine(const std::wstring& programPath, const std::wstring& arguments);
// The show command for DoCreateProcessHandle_Wait's showMode: 1 shows, 2 minimises, else hides.
WORD LaunchShowCommand(int showMode);

// The process operations the task list runs (gathered into CPubInst). Their pauses end early when
// their worker is asked to stop (ThreadStopRequested): the operation then returns false with a
// WARN line "[CPubInst::<operation>] stopped", leaving what it started running.
class CProcessOps {
 public:
  // Terminates every process whose image name equals imageName (any case, any folder, any
  // session). True when none runs; otherwise the outcome of the last termination. False on an
  // empty name, a failing snapshot or a stop request (later matches are then left running).
  static bool DoKillEXE(const std::wstring& imageName);

  // Starts the program shown, with " " + arguments when given, without waiting. False on an
  // empty path, an over-long command line or a failing start.
  static bool DoRunExe(const std::wstring& programPath, const std::wstring& arguments);

  // Runs the system's regsvr32 silently on the file and waits for it to end; one still running
  // after kRegSvrWaitMs is taken for a hanging one, and every regsvr32 is ended. True when the file
  // exists and the command fitted; the registration is not checked. False, with nothing ended, on
  // a stop request during the wait.
  static bool DoRegSvr(const std::wstring& dllPath);

  // Runs the system's regsvr32 silently to unregister the file and waits 500 ms. True when the
  // file exists and the command fitted; false on a stop request during the wait.
  static bool DoUnRegSvr(const std::wstring& dllPath);
};

// Ends every process whose program file is path or lies below the folder path (any case), other
// than this process, and waits for each to end (at most kKillPauseMs). Used before the files of an
// installation are moved into an install's backup, so that none of its programs keeps running from
// there. Returns how many were ended.
int EndProgramsRunningFrom(const std::wstring& path);

// Keeps the process's standard input, output and error handles from every program it starts, so
// that none holds the pipes a caller reads the installer through open after the installer has
// ended: they are made not inheritable and taken out of the process's standard handles (which a
// started program's are made from); the C run time's streams keep writing to them. Called at the
// program's start and before each start with inheritance.
void KeepStandardHandlesFromChildren();

// The general process start of the product.
class CPubFun {
 public:
  // Starts the program with a console of its own and inherited handles, without waiting (despite
  // the name); the installer's standard handles are not among them (KeepStandardHandlesFromChildren).
  // Returns 1 on success, 255 when the start fails.
  static int DoCreateProcessHandle_Wait(const std::wstring& programPath, const std::wstring& arguments, int showMode);
};
