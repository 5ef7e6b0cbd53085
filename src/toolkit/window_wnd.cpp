// A window object over a Win32 window.
#include "toolkit/window_wnd.h"

#include "toolkit/paint_manager.h"

// Ties an object to a Win32 window by keeping the object's pointer in the window's user data.
// Create passes the object along, WindowProc stores the link at WM_NCCREATE, and from then on
// messages go to the virtual HandleMessage. At WM_NCDESTROY both directions of the link are
// cleared before OnFinalMessage runs. m_hWnd is therefore null before creation and after
// destruction, which several methods test before acting.
CWindowWnd::CWindowWnd() = default;

// Does not destroy the window: it lives on with default handling, through the null check in
// WindowProc.
CWindowWnd::~CWindowWnd() {
  // A window that outlives its object must not reach it any more.
  if (m_hWnd != nullptr) SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
}

HWND CWindowWnd::Create(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle, int x, int y, int cx, int cy,
                        HMENU menu) {
  HINSTANCE instance = CPaintManagerUI::GetInstance();
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  // The class is registered once per name, so the style of the first window created with that name
  // holds for later ones.
  if (!GetClassInfoExW(instance, GetWindowClassName(), &existing)) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = GetClassStyle();
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = GetWindowClassName();
    // Another thread may register the same name after the check above; that counts as success.
    if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  }
  // WM_NCCREATE and WM_CREATE arrive during this call, so m_hWnd is set and handlers run before it
  // returns. If WM_CREATE fails, OnFinalMessage has already run by the time null comes back.
  return CreateWindowExW(exStyle, GetWindowClassName(), name, style, x, y, cx, cy, parent, menu, instance, this);
}

void CWindowWnd::ShowWindow(bool show, bool takeFocus) {
  if (m_hWnd == nullptr) return;
  ::ShowWindow(m_hWnd, show ? (takeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

void CWindowWnd::Close(UINT result) {
  // Posted, not sent: the call returns before the window handles the request.
  if (m_hWnd != nullptr) ::PostMessageW(m_hWnd, WM_CLOSE, result, 0);
}

void CWindowWnd::CenterWindow() {
  if (m_hWnd == nullptr) return;
  RECT window{};
  GetWindowRect(m_hWnd, &window);
  RECT area{};
  HWND owner = GetWindow(m_hWnd, GW_OWNER);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(owner != nullptr ? owner : m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor);
  // A hidden or minimised owner gives no useful position, so the work area is used, though still
  // on the owner's monitor.
  if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner))
    GetWindowRect(owner, &area);
  else
    area = monitor.rcWork;
  const int cx = window.right - window.left;
  const int cy = window.bottom - window.top;
  // For an area from 0 to 1000 and a width of 400, x is (0 + 1000 - 400) / 2 = 300.
  int x = (area.left + area.right - cx) / 2;
  int y = (area.top + area.bottom - cy) / 2;
  // Keep the window on the work area even when the owner sits at its edge.
  const RECT& work = monitor.rcWork;
  // Right and bottom are corrected first so that left and top win for a window larger than the
  // work area: width 1200 on 0 to 1000 gives -100, then -200, then 0.
  if (x + cx > work.right) x = work.right - cx;
  if (y + cy > work.bottom) y = work.bottom - cy;
  if (x < work.left) x = work.left;
  if (y < work.top) y = work.top;
  SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWindowWnd::SetIcon(UINT resourceId) {
  if (m_hWnd == nullptr) return;
  HINSTANCE instance = CPaintManagerUI::GetInstance();
  // Shared icons belong to the system, so they must not be destroyed here.
  auto load = [&](int metricX, int metricY) {
    return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(resourceId), IMAGE_ICON, GetSystemMetrics(metricX),
                                         GetSystemMetrics(metricY), LR_DEFAULTCOLOR | LR_SHARED));
  };
  if (HICON big = load(SM_CXICON, SM_CYICON))
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  if (HICON small = load(SM_CXSMICON, SM_CYSMICON)) {
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  }
}

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::SendMessageW(m_hWnd, uMsg, wParam, lParam);
}

bool CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::PostMessageW(m_hWnd, uMsg, wParam, lParam) != FALSE;
}

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(m_hWnd, uMsg, wParam, lParam);
}

void CWindowWnd::OnFinalMessage(HWND) {}

LRESULT CALLBACK CWindowWnd::WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  CWindowWnd* window = nullptr;
  if (uMsg == WM_NCCREATE) {
    window = static_cast<CWindowWnd*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    window->m_hWnd = hWnd;
    SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  } else {
    window = reinterpret_cast<CWindowWnd*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
  }
  // Some messages, such as WM_GETMINMAXINFO, come before WM_NCCREATE, when no object is linked
  // yet.
  if (window == nullptr) return DefWindowProcW(hWnd, uMsg, wParam, lParam);
  if (uMsg == WM_NCDESTROY) {
    LRESULT result = 0;
    try {
      result = window->HandleMessage(uMsg, wParam, lParam);
    } catch (...) {
      // The system's own cleanup for this last message still takes place when the handler throws.
      result = DefWindowProcW(hWnd, uMsg, wParam, lParam);
    }
    SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
    window->m_hWnd = nullptr;
    // Must stay the last use of the object, as an override may delete it; that is why the result
    // is held in a local and the links are cleared first.
    window->OnFinalMessage(hWnd);
    return result;
  }
  // An exception must not unwind through the system's frames that called us (they carry no
  // unwind information for our exception model): one message's failure ends with that message.
  try {
    return window->HandleMessage(uMsg, wParam, lParam);
  } catch (...) {
    return 0;
  }
}
