// The program's log priorities: their numbers, names and place on the logging library's scale.
#include "log/log_levels.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace {

// The library's scale grows with severity; ours falls. FATAL (0) lands on the library's FATAL
// and every step of 1 is 10 library units, so all numbers between the names keep their order.
constexpr int kLibraryFatal = log4cplus::FATAL_LOG_LEVEL;
constexpr int kUnitsPerStep = 10;
// Levels past these bounds behave like the bounds (everything, or nothing but FATAL).
constexpr int kLowestPriority = -1;
constexpr int kHighestPriority = kLibraryFatal / kUnitsPerStep;

struct PriorityName {
  int priority;
  log4cplus::tstring name;
};

const std::array<PriorityName, 9>& PriorityNames() {
  static const std::array<PriorityName, 9> names = {{
      {kLogFatal, "FATAL"},
      {kLogAlert, "ALERT"},
      {kLogCrit, "CRIT"},
      {kLogError, "ERROR"},
      {kLogWarn, "WARN"},
      {kLogNotice, "NOTICE"},
      {kLogInfo, "INFO"},
      {kLogDebug, "DEBUG"},
      {kLogNotSet, "NOTSET"},
  }};
  return names;
}

const log4cplus::tstring& PriorityNameOf(log4cplus::LogLevel level) {
  static const log4cplus::tstring none;
  for (const PriorityName& entry : PriorityNames()) {
    if (ToLibraryLevel(entry.priority) == level) return entry.name;
  }
  return none;  // the library then tries its own names
}

}  // namespace

log4cplus::LogLevel ToLibraryLevel(int priority) {
  const int bounded = std::clamp(priority, kLowestPriority, kHighestPriority);
  return kLibraryFatal - bounded * kUnitsPerStep;
}

void RegisterLogPriorityNames() {
  static std::once_flag once;
  std::call_once(once, [] { log4cplus::getLogLevelManager().pushToStringMethod(PriorityNameOf); });
}
