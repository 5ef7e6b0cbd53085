// The highest release serial this machine has verified, so an older signed task file is refused.
#pragma once

// Where it is kept: HKEY_LOCAL_MACHINE, 64-bit view, REG_QWORD.
inline constexpr wchar_t kReleaseSerialKey[] = L"SOFTWARE\\QOR\\MiniSetup";
inline constexpr wchar_t kReleaseSerialValue[] = L"ReleaseSerial";

// The highest verified release serial; 0 when none is kept or it cannot be read (a value of
// another type or size, or above what a signed serial can be, reads as none).
long long ReadVerifiedReleaseSerial();

// Keeps serial as the highest verified one when it is higher than the kept one; a lower or equal
// serial leaves it as it is and answers true. False when serial is below 1 or it cannot be written
// (a log line says why).
bool RecordVerifiedReleaseSerial(long long serial);
