// GDI+ for the toolkit: started once per process on first use.
#include "toolkit/gdiplus_session.h"

#include <windows.h>

#include "toolkit/gdiplus_include.h"

bool EnsureGdiplus() {
  // Never shut down: images and fonts held by windows and static caches may outlive any scope we
  // could shut it down in, and the process's end releases GDI+ anyway.
  static const bool started = [] {
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  }();
  return started;
}
