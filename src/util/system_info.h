// Facts about the Windows the installer runs on.
#pragma once

#include <windows.h>

#include <string>

// True for the processor architectures of a 64-bit Windows the installer supports: AMD64 (9) and
// Itanium (6). Everything else, ARM64 included, is false.
bool IsArchitecture64Bit(unsigned architecture);

// True when Windows itself is 64-bit, also for this 32-bit program running under WoW64. Prints the
// architecture it found to the standard output, which a windowed program does not have.
bool Is64BitWindows();

// Loads a DLL of the system from the system folder only, never from the program's own folder (an
// installer usually runs from Downloads, where any file of that name could have been planted).
// Null when the system lacks the DLL.
HMODULE LoadSystemLibrary(const wchar_t* dllName);

// The system's text for an error code with the code itself, as one UTF-8 line: "There is not
// enough space on the disk. (112)"; "error 1234" alone when the system has no text for it.
std::string SystemErrorText(DWORD code);
