// The logging model: where the log files go, what they are called, which level is written, and
// the periodic rebuild that moves the file into the next date's folder after midnight.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

// Names of the model's appenders and the layouts they write.
inline constexpr char kDebugAppenderName[] = "debugAppender";
inline constexpr char kFileLinePattern[] = "%d{%Y-%m-%d %H:%M:%S,%q}: %p %c%x: %m%n";
inline constexpr char kDebugLinePattern[] = "%p %c%x: %m%n";

// The category name, (re)building the model on the first call and on every 52nd call after.
// Returns the cached name when a rebuild fails (empty before the first success: the root category).
std::string GetLogCategoryName();

// Where the log lines of a program go, computed from the program path (empty when it cannot be
// obtained), the local date and the user's temporary folder.
struct LogLocation {
  std::string categoryName;        // "[S<session>P<pid>]->" + program file name (UTF-8)
  std::wstring logFileName;        // file name up to its first "." + ".log"
  std::wstring logFolder;          // first existing Logs folder near the program + date + "\"
  std::wstring fallbackLogFolder;  // temporary folder + "Logs\" + date + "\"
  std::wstring configFolder;       // first existing Config folder near the program, or the program folder
  std::wstring programIni;         // the program path with the extension ".ini"
};

// Decides the location; isDirectory answers whether a path names an existing folder.
LogLocation ComputeLogLocation(const std::wstring& programPath, DWORD sessionId, DWORD processId,
                               const SYSTEMTIME& localTime, const std::wstring& tempFolder,
                               const std::function<bool(const std::wstring&)>& isDirectory);

// The configured level: the program's INI when it sets a non-zero "Common/LogLevel", else the
// first existing option file's value (default 500), else 500.
int ReadConfiguredLogLevel(const LogLocation& location);

// Also writes every line to path (a full path; its folder is made), beside the usual log file: an
// administrator's copy. Set before the first line is logged; "" writes no copy.
void SetLogCopyFile(const std::wstring& path);

// Replaces the clock the model reads the date from (null restores the system's local time).
// For tests that cross midnight without waiting for it.
void SetLogClockForTesting(std::function<SYSTEMTIME()> clock);
