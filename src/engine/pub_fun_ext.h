// Unpacking archives of any kind 7-Zip reads, with the 7-Zip tools the installer carries.
#pragma once

#include <windows.h>

#include <string>

// The longest 7-Zip command line, in characters, with its terminating zero.
inline constexpr size_t k7zCommandLineChars = 512;
// How long 7-Zip may run before the unpacking is given up.
inline constexpr DWORD k7zTimeoutMs = 600000;

// "%s x %s -o%s -aoa" with the 7-Zip program, the archive and the output folder, each in quotation
// marks when it holds a blank. False when the line would not fit k7zCommandLineChars.
bool Build7zCommandLine(const std::wstring& sevenZip, const std::wstring& zipPath, const std::wstring& savePath,
                        std::wstring& commandLine);

// The general operations of the task engine that lean on programs of their own.
class CPubFunExt {
 public:
  // Unpacks zipPath into savePath (created when missing) with the 7-Zip tools released from the
  // resources into savePath\7zTools for the call and removed afterwards on every path. True when
  // 7-Zip ran to its end (its exit code is not read); false, with an ERROR line, for an empty or
  // missing path, a folder that cannot be made, tools that cannot be released or started, and a
  // run longer than timeoutMs, which also deletes savePath (never a root or system folder, nor a
  // path that is not absolute).
  static bool DoUnZip7z(const std::wstring& zipPath, const std::wstring& savePath, DWORD timeoutMs = k7zTimeoutMs);
};
