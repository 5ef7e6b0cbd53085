// The process-wide message loop of the toolkit's windows and its message filters.
#include "toolkit/paint_manager.h"

#include <algorithm>

#include "toolkit/paint_manager_internal.h"

void CPaintManagerUI::MessageLoop() {
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // Our window procedures catch what their handlers throw; this catches what a filter or
    // accelerator throws, so that one message never ends the program's loop.
    try {
      if (!CPaintManagerUI::TranslateMessage(&msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
      }
    } catch (...) {
    }
  }
}

bool CPaintManagerUI::TranslateMessage(const MSG* msg) {
  if (msg == nullptr || msg->hwnd == nullptr) return false;
  // A filter may close its window (and remove its manager) while it runs.
  const std::vector<CPaintManagerUI*> managers = LiveManagers();
  for (CPaintManagerUI* manager : managers) {
    const auto& live = LiveManagers();
    if (std::find(live.begin(), live.end(), manager) == live.end()) continue;
    HWND window = manager->m_hWnd;
    if (window == nullptr || (msg->hwnd != window && !IsChild(window, msg->hwnd))) continue;
    const std::vector<IMessageFilterUI*> filters = manager->m_preFilters;
    for (IMessageFilterUI* filter : filters) {
      bool handled = false;
      filter->MessageHandler(msg->message, msg->wParam, msg->lParam, handled);
      if (handled) return true;
    }
    const std::vector<ITranslateAccelerator*> accelerators = manager->m_accelerators;
    for (ITranslateAccelerator* accelerator : accelerators) {
      if (accelerator->TranslateAccelerator(const_cast<MSG*>(msg))) return true;
    }
  }
  return false;
}
