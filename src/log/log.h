// Log statements: one printf-style call per line, named after its priority. Texts passed as
// arguments are UTF-8 (convert wide texts with WideToUtf8 first).
#pragma once

#include <cstdarg>

#include <cstdio>

#define QOR_LOG_FORMAT __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)))

void LogFatal(const char* format, ...) QOR_LOG_FORMAT;
void LogAlert(const char* format, ...) QOR_LOG_FORMAT;
void LogCrit(const char* format, ...) QOR_LOG_FORMAT;
void LogError(const char* format, ...) QOR_LOG_FORMAT;
void LogWarn(const char* format, ...) QOR_LOG_FORMAT;
void LogNotice(const char* format, ...) QOR_LOG_FORMAT;
void LogInfo(const char* format, ...) QOR_LOG_FORMAT;
void LogDebug(const char* format, ...) QOR_LOG_FORMAT;

// Writes one line at a priority number (see LogPriority) through the program's log category.
// Never throws; a line below the configured level costs no formatting.
void LogAtPriority(int priority, const char* format, va_list args);

#undef QOR_LOG_FORMAT
