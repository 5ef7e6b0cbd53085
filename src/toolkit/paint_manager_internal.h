// What the paint manager's source files share and no one else uses.
#pragma once

#include <windows.h>

#include <vector>

class CPaintManagerUI;

// The message posted to a layered window to push its dirty area (it gets no WM_PAINT).
UINT RepaintMessage();
// The managers of the live windows, in creation order, for the message loop's filters.
std::vector<CPaintManagerUI*>& LiveManagers();
