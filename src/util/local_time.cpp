// Local-time texts of the install events: the session name and the event time.
#include "util/local_time.h"

#include "util/string_utils.h"

namespace {

// Reads the local clock once for each text and passes that one SYSTEMTIME to a formatter, so the
// fields of a text belong to the same instant. The formatters read no clock themselves, and the
// narrow forms convert the finished wide text.
SYSTEMTIME Now() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return now;
}

}  // namespace

std::wstring FormatSessionNameW(const SYSTEMTIME& time) {
  // Zero padding keeps the widths fixed: 7 milliseconds become "007".
  return FormatW(L"Name_%04d%02d%02d%02d%02d%02d%03d", time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute,
                 time.wSecond, time.wMilliseconds);
}

std::wstring FormatEventTimeW(const SYSTEMTIME& time) {
  return FormatW(L"%4d-%02d-%02d %02d:%02d:%02d", time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute,
                 time.wSecond);
}

std::wstring MakeSessionNameW() { return FormatSessionNameW(Now()); }

std::string MakeSessionName() { return WideToAnsiCom(MakeSessionNameW()); }

std::wstring FormatLocalTimeW() { return FormatEventTimeW(Now()); }

std::string FormatLocalTime() { return WideToAnsi(FormatLocalTimeW()); }
