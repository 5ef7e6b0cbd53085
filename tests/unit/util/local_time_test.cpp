// Tests of the session name and event time texts.
#include "util/local_time.h"

#include <gtest/gtest.h>

namespace {

SYSTEMTIME Time(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD milliseconds) {
  SYSTEMTIME time{};
  time.wYear = year;
  time.wMonth = month;
  time.wDay = day;
  time.wHour = hour;
  time.wMinute = minute;
  time.wSecond = second;
  time.wMilliseconds = milliseconds;
  return time;
}

// The digits and separators of these texts are ASCII, the same in every code page.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

SYSTEMTIME Now() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return now;
}

TEST(LocalTimeTest, FormatsInFixedWidths) {
  struct Case {
    const char* name;
    SYSTEMTIME time;
    const wchar_t* session;
    const wchar_t* event;
  } cases[] = {
      {"small fields padded", Time(2026, 1, 2, 3, 4, 5, 6), L"Name_20260102030405006", L"2026-01-02 03:04:05"},
      {"largest fields", Time(2099, 12, 31, 23, 59, 59, 999), L"Name_20991231235959999", L"2099-12-31 23:59:59"},
      // The event time pads the year with blanks, the session name with zeros.
      {"three-digit year", Time(999, 1, 1, 0, 0, 0, 0), L"Name_09990101000000000", L" 999-01-01 00:00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatSessionNameW(c.time), c.session) << c.name;
    EXPECT_EQ(FormatEventTimeW(c.time), c.event) << c.name;
  }
}

// The fixed widths make the texts sort as the times do, so a text taken between two clock readings
// lies between their texts.
TEST(LocalTimeTest, ClockTextsTellTheCurrentLocalTime) {
  const SYSTEMTIME before = Now();
  const std::wstring session = MakeSessionNameW();
  const std::string sessionAnsi = MakeSessionName();
  const std::wstring event = FormatLocalTimeW();
  const std::string eventAnsi = FormatLocalTime();
  const SYSTEMTIME after = Now();

  EXPECT_EQ(session.size(), 22u);
  EXPECT_GE(session, FormatSessionNameW(before));
  EXPECT_LE(session, FormatSessionNameW(after));
  EXPECT_GE(sessionAnsi, Narrow(session));
  EXPECT_LE(sessionAnsi, Narrow(FormatSessionNameW(after)));

  EXPECT_EQ(event.size(), 19u);
  EXPECT_GE(event, FormatEventTimeW(before));
  EXPECT_LE(event, FormatEventTimeW(after));
  EXPECT_GE(eventAnsi, Narrow(event));
  EXPECT_LE(eventAnsi, Narrow(FormatEventTimeW(after)));
}

}  // namespace
