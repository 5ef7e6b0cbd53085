// GDI+ headers for a build with WIN32_LEAN_AND_MEAN, which leaves out the COM types they need.
#pragma once

#include <windows.h>

#include <objidl.h>

#include <gdiplus.h>
