// Log statements: one printf-style call per line, named after its priority.
#include "log/log.h"

#include "log/log4cplus_narrow.h"
#include "log/log_levels.h"
#include "log/log_model.h"
#include "util/string_utils.h"

// Sends printf-style log calls to log4cplus. Each function generated below packs its arguments and
// passes them here with a fixed priority; the logger is then looked up by category name, the
// priority converted to the library's scale and the text formatted. The category name is read on
// every call, so a change applies from the next line.
void LogAtPriority(int priority, const char* format, va_list args) {
  if (format == nullptr) return;
  try {
    const std::string name = GetLogCategoryName();
    log4cplus::Logger category = name.empty() ? log4cplus::Logger::getRoot() : log4cplus::Logger::getInstance(name);
    const log4cplus::LogLevel level = ToLibraryLevel(priority);
    if (!category.isEnabledFor(level)) return;
    // forcedLog skips the level test, which was already made above to avoid needless formatting.
    category.forcedLog(level, FormatArgsA(format, args));
  } catch (...) {
    // A log line must never take its caller down.
  }
}

#define QOR_DEFINE_LOG_FUNCTION(function, priority) \
  void function(const char* format, ...) {          \
    va_list args;                                   \
    va_start(args, format);                         \
    LogAtPriority(priority, format, args);          \
    va_end(args);                                   \
  }

QOR_DEFINE_LOG_FUNCTION(LogFatal, kLogFatal)
QOR_DEFINE_LOG_FUNCTION(LogAlert, kLogAlert)
QOR_DEFINE_LOG_FUNCTION(LogCrit, kLogCrit)
QOR_DEFINE_LOG_FUNCTION(LogError, kLogError)
QOR_DEFINE_LOG_FUNCTION(LogWarn, kLogWarn)
QOR_DEFINE_LOG_FUNCTION(LogNotice, kLogNotice)
QOR_DEFINE_LOG_FUNCTION(LogInfo, kLogInfo)
QOR_DEFINE_LOG_FUNCTION(LogDebug, kLogDebug)
