// The program's log priorities: their numbers, names and place on the logging library's scale.
#pragma once

#include "log/log4cplus_narrow.h"

// Priority numbers as configured in the option files: a line is written when its number is at
// most the configured level.
enum LogPriority : int {
  kLogFatal = 0,
  kLogAlert = 100,
  kLogCrit = 200,
  kLogError = 300,
  kLogWarn = 400,
  kLogNotice = 500,
  kLogInfo = 600,
  kLogDebug = 700,
  kLogNotSet = 800,
};

// The level used when no option file sets one.
inline constexpr int kDefaultLogLevel = kLogNotice;

// The library level of a priority number (any int, also configured ones between the named
// priorities): lower numbers map to more severe library levels.
log4cplus::LogLevel ToLibraryLevel(int priority);

// Registers the priority names (FATAL, ALERT, CRIT, ERROR, WARN, NOTICE, INFO, DEBUG, NOTSET)
// with the library, once per process, so "%p" prints them.
void RegisterLogPriorityNames();
