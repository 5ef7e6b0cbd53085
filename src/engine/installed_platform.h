// Telling whether the installed designer is the 32-bit or the 64-bit build, from the machine type
// in its program header.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

inline constexpr wchar_t kPlatformX86[] = L"/x86";
inline constexpr wchar_t kPlatformX64[] = L"/x64";

// The designer programs looked for below an install folder, in the order they are tried.
inline constexpr wchar_t kStudioX64Program[] = L"\\Studio-X64\\RPAStudio.exe";
inline constexpr wchar_t kStudioX86Program[] = L"\\Studio-X86\\RPAStudio.exe";

// The machine field of a PE image given its first bytes: the 32-bit header offset at 0x3C, and
// the 16-bit field 4 bytes behind it. Nothing when either lies outside the bytes.
std::optional<WORD> ReadPeMachine(const BYTE* data, size_t size);

// True for the machine types of 64-bit programs: AMD64 (0x8664) and IA-64 (0x200).
bool IsPE64Machine(WORD machine);

// True when the file's header names a 64-bit machine. False for a file that cannot be opened or
// mapped (logged at NOTICE), and for one too short to hold the fields.
bool IsPE64(const wchar_t* filePath);

// The platform text for the designer below installFolder: the first of the two designer programs
// that exists is examined with isPE64, "/x64" when it answers true, else "/x86". "/x86" when
// neither exists or the folder is empty (nothing installed). Logs as GetInstalledPlatform does.
std::wstring GetPlatformOfFolder(const std::wstring& installFolder,
                                 const std::function<bool(const std::wstring&)>& exists,
                                 const std::function<bool(const std::wstring&)>& isPE64);

// "/x64" when the designer of the installed product (CPubInst::GetLastInstallPath) is a 64-bit
// program, otherwise "/x86", also when nothing is installed or the program cannot be read.
std::wstring GetInstalledPlatform();
