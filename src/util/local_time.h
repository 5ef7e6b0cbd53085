// Local-time texts of the install events: the session name and the event time.
#pragma once

#include <windows.h>

#include <string>

// "Name_" and the time as year, month, day, hour, minute, second and milliseconds in fixed
// widths ("Name_20260102030405006", 22 characters for a four-digit year).
std::wstring FormatSessionNameW(const SYSTEMTIME& time);
// The time as "%4d-%02d-%02d %02d:%02d:%02d" ("2026-01-02 03:04:05", 19 characters).
std::wstring FormatEventTimeW(const SYSTEMTIME& time);

// The session name of the current local time; the ANSI form is converted through the COM string
// support, which throws _com_error only when memory runs out.
std::wstring MakeSessionNameW();
std::string MakeSessionName();

// The event time of the current local time, wide and in the ANSI code page.
std::wstring FormatLocalTimeW();
std::string FormatLocalTime();
