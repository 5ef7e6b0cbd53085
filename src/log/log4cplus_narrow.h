// The logging library's headers, always seen with the narrow character type it was built with.
#pragma once

// The program builds with UNICODE, which the library's headers would read as a wide build.
// <windows.h> comes first so that its own macros keep the program's wide setting.
#include <windows.h>

#pragma push_macro("UNICODE")
#undef UNICODE
#include <log4cplus/appender.h>
#include <log4cplus/helpers/loglog.h>
#include <log4cplus/initializer.h>
#include <log4cplus/layout.h>
#include <log4cplus/logger.h>
#include <log4cplus/loglevel.h>
#include <log4cplus/tstring.h>
#include <log4cplus/win32debugappender.h>
#pragma pop_macro("UNICODE")
