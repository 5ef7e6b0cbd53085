// One running installer per machine: a named mutex in the global namespace, held for the life of
// the process that owns it.
#pragma once

// The installer's mutex.
inline constexpr wchar_t kSingleInstanceMutex[] = L"Global\\RPAInstall_Mini";

// True when this process now owns the named mutex (its handle stays open for the life of the
// process). Otherwise, when another process holds it or it cannot be made: an INFO line, a pause
// of pauseMs (3000 for the installer), false.
bool AcquireSingleInstance(const wchar_t* name, unsigned pauseMs = 3000);
