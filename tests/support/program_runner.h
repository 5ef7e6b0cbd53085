// Running a fixture program from a test and reading the "name=value" lines it writes.
#pragma once

#include <windows.h>

#include <map>
#include <string>

// The full path of a program beside the running test program.
std::wstring BesideTestProgram(const std::wstring& fileName);

// Runs commandLine, waits up to timeoutMs and returns the exit code; fails the test (and returns
// -1) when it cannot start or does not end in time (it is then terminated). Wine takes a new
// process's locale from the Unix environment, not from the environment block: tests of the locale
// start the program from a script.
int RunProgram(const std::wstring& commandLine, DWORD timeoutMs = 60000);

// The "name=value" lines of a file (a line end of "\r\n" or "\n"); later names win.
std::map<std::string, std::string> ReadNameValueLines(const std::wstring& path);
