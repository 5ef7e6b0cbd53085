// Crash handling: an exception nothing catches, on any thread, writes a minidump into a "Report"
// folder near the program (only when one exists), reports the crash and ends the process.
#pragma once

#include <windows.h>

#include <string>

// Called by the filter after the dump; DumpExitCB ends the process. Null: no callback.
using CrashExitFunction = void (*)();
extern CrashExitFunction CrashExitCallback;

// The Report folder for a program folder (no trailing backslash): the first existing one of
// "<folder>\..\Report\", "<folder>\Report\", "<folder>\..\..\Report\"; "" when none exists.
std::wstring FindReportFolder(const std::wstring& programFolder);

// "<report folder>YYYY-MM-DD hh-mm-ss <program file name>.dmp"; "" when it exceeds MAX_PATH.
std::wstring DumpFileName(const std::wstring& reportFolder, const SYSTEMTIME& localTime,
                          const std::wstring& programFileName);

// Installs CrashDumpFilter as the process's unhandled-exception filter, with the system's dump
// writer loaded from the system folder beforehand (nothing is loaded while crashing).
void ArmCrashDumpFilter();

// The filter: the dump and then the callback when a Report folder exists. Without one the
// wizard's process is left to the system (it ends with the exception's code), while an unattended
// run (the command line's /S or /passive) still goes through the callback and always ends with
// its own exit code (GetSetupExitCode), never the exception's. Returns EXCEPTION_EXECUTE_HANDLER.
// It runs once per process: a crash on another thread meanwhile waits for the first one's exit,
// and a crash inside the filter's own work ends the process at once.
LONG WINAPI CrashDumpFilter(EXCEPTION_POINTERS* exception);

// The crash exit: the setup_crash event, an ERROR line, the event sender given a bounded moment to
// deliver it and stopped (not when the crash is on the sender's own thread, which cannot wait for
// itself), then the process ends with the run's exit code (GetSetupExitCode: 0 for the wizard)
// without running the run time's exit handlers: those would destroy static objects under the
// other threads, which still run.
[[noreturn]] void DumpExitCB();
