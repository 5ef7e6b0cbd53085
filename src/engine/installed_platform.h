// Telling whether the installed designer is the 32-bit or the 64-bit build.
#pragma once

#include <functional>
#include <string>

inline constexpr wchar_t kPlatformX86[] = L"/x86";
inline constexpr wchar_t kPlatformX64[] = L"/x64";

// The designer programs looked for below an install folder, in the order they are tried.
inline constexpr wchar_t kStudioX64Program[] = L"\\Studio-X64\\RPAStudio.exe";
inline constexpr wchar_t kStudioX86Program[] = L"\\Studio-X86\\RPAStudio.exe";

// The platform text for the designer below installFolder: the first of the two designer programs
// that exists is examined with isPE64, "/x64" when it answers true, else "/x86". "/x86" when
// neither exists or the folder is empty (nothing installed). Logs as GetInstalledPlatform does.
std::wstring GetPlatformOfFolder(const std::wstring& installFolder,
                                 const std::function<bool(const std::wstring&)>& exists,
                                 const std::function<bool(const std::wstring&)>& isPE64);

// "/x64" when the designer of the installed product (CPubInst::GetLastInstallPath) is a 64-bit
// program, otherwise "/x86", also when nothing is installed or the program cannot be read.
std::wstring GetInstalledPlatform();
