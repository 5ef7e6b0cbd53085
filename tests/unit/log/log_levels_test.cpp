// Tests of the priority numbers, their names and their order on the library's scale.
#include "log/log_levels.h"

#include <gtest/gtest.h>

namespace {

// Checks that the program's priority numbers, where a lower number is more severe, carry the right
// names in log4cplus and filter correctly on its scale, where a higher level is more severe.
TEST(LogLevelsTest, NamesAreThoseOfTheProgram) {
  RegisterLogPriorityNames();
  const struct {
    int priority;
    const char* name;
  } cases[] = {
      {kLogFatal, "FATAL"},   {kLogAlert, "ALERT"}, {kLogCrit, "CRIT"},   {kLogError, "ERROR"},   {kLogWarn, "WARN"},
      {kLogNotice, "NOTICE"}, {kLogInfo, "INFO"},   {kLogDebug, "DEBUG"}, {kLogNotSet, "NOTSET"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(log4cplus::getLogLevelManager().toString(ToLibraryLevel(c.priority)), c.name) << c.priority;
  }
}

TEST(LogLevelsTest, ALineIsWrittenWhenItsNumberIsAtMostTheLevel) {
  const struct {
    int line;
    int configured;
    bool written;
  } cases[] = {
      {kLogNotice, 500, true},  {kLogInfo, 500, false},  {kLogDebug, 500, false}, {kLogDebug, 700, true},
      {kLogInfo, 650, true},    {kLogDebug, 650, false}, {kLogFatal, 0, true},    {kLogAlert, 0, false},
      {kLogDebug, 99999, true}, {kLogFatal, -5, false},
  };
  // At 650, which lies between two priorities, info passes and debug does not. Values outside the
  // scale work too: 99999 lets debug through, -5 holds back even fatal.
  for (const auto& c : cases) {
    EXPECT_EQ(ToLibraryLevel(c.line) >= ToLibraryLevel(c.configured), c.written) << c.line << " at " << c.configured;
  }
}

}  // namespace
