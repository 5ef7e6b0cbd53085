// Facts about the Windows the installer runs on.
#pragma once

// True for the processor architectures of a 64-bit Windows the installer supports: AMD64 (9) and
// Itanium (6). Everything else, ARM64 included, is false.
bool IsArchitecture64Bit(unsigned architecture);

// True when Windows itself is 64-bit, also for this 32-bit program running under WoW64. Prints the
// architecture it found to the standard output, which a windowed program does not have.
bool Is64BitWindows();
