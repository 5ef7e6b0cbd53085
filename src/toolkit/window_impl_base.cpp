// The base of the program's skinned windows.
#include "toolkit/window_impl_base.h"

#include <windowsx.h>

#include <memory>

#include "toolkit/control.h"
#include "toolkit/dialog_builder.h"

// Runs a window whose look comes from a skin: creation builds the control tree into m_pm, and
// later messages go through a chain in HandleMessage. A handler in that chain ends it by leaving
// its handled flag TRUE, or passes the message on by setting it to FALSE. Hit testing, size limits
// and corner rounding read their numbers from m_pm, so they follow the skin. OnFinalMessage undoes
// the registrations that OnCreate made.
WindowImplBase::WindowImplBase() = default;
WindowImplBase::~WindowImplBase() = default;

void WindowImplBase::Notify(TNotifyUI&) {}

CControlUI* WindowImplBase::CreateControl(const wchar_t*) { return nullptr; }

LRESULT WindowImplBase::ResponseDefaultKeyEvent(WPARAM) { return FALSE; }

// The key hook's result only decides handled, and the return value is 0 either way. For other
// messages handled stays as the caller set it.
LRESULT WindowImplBase::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& handled) {
  if (uMsg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
    handled = ResponseDefaultKeyEvent(wParam) != 0;
  }
  return 0;
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  BOOL handled = TRUE;
  LRESULT result = 0;
  switch (uMsg) {
    case WM_CREATE:
      result = OnCreate(uMsg, wParam, lParam, handled);
      break;
    case WM_CLOSE:
      result = OnClose(uMsg, wParam, lParam, handled);
      break;
    case WM_NCHITTEST:
      result = OnNcHitTest(uMsg, wParam, lParam, handled);
      break;
    case WM_GETMINMAXINFO:
      result = OnGetMinMaxInfo(uMsg, wParam, lParam, handled);
      break;
    case WM_SIZE:
      result = OnSize(uMsg, wParam, lParam, handled);
      break;
    case WM_SYSCOMMAND:
      result = OnSysCommand(uMsg, wParam, lParam, handled);
      break;
    // The skin draws the whole window: no frame, no system caption.
    case WM_NCCALCSIZE:
      // Leaving the proposed rectangle unchanged makes the client area cover the whole window, so
      // client and window sizes agree in the hit test.
      result = 0;
      break;
    case WM_NCPAINT:
      result = 0;
      break;
    case WM_NCACTIVATE:
      // TRUE lets the activation change go on without the system drawing a caption; a minimised
      // window takes the rest of the chain instead.
      if (IsIconic(m_hWnd))
        handled = FALSE;
      else
        result = TRUE;
      break;
    default:
      handled = FALSE;
  }
  if (handled) return result;
  // A result from a handler that cleared handled is dropped here and replaced by that of a later
  // stage.
  result = HandleCustomMessage(uMsg, wParam, lParam, handled);
  if (handled) return result;
  if (m_pm.MessageHandler(uMsg, wParam, lParam, result)) return result;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = TRUE;
  m_pm.Init(m_hWnd);
  m_pm.AddPreMessageFilter(this);
  m_pm.AddNotifier(this);
  CDialogBuilder builder;
  // The pointer owns the tree until AttachDialog takes it over, so the early return below frees
  // whatever was built.
  std::unique_ptr<CControlUI> root(builder.Create(GetSkinFolder() + GetSkinFile(), &m_pm, this));
  if (root == nullptr) {
    m_skinError = builder.GetError();
    OutputDebugStringW((L"[WindowImplBase::OnCreate] " + m_skinError + L"\n").c_str());
    // Returning -1 from WM_CREATE makes the system destroy the window and the creating call return
    // null; m_skinError keeps the reason for the caller.
    return -1;
  }
  if (m_pm.IsLayered()) {
    SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE) | WS_EX_LAYERED);
  }
  // Both sides must be positive, else the size given at creation stays. Resizing can send WM_SIZE
  // at once, so OnSize may run before the root is attached.
  const SIZE size = m_pm.GetInitSize();
  if (size.cx > 0 && size.cy > 0) {
    SetWindowPos(m_hWnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  m_pm.AttachDialog(root.release());
  // Comes last so that an override finds the controls attached.
  InitWindow();
  return 0;
}

LRESULT WindowImplBase::OnClose(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  // Stored before the window goes, so Close(2) leaves 2 for GetCloseResult to return afterwards.
  m_closeResult = static_cast<UINT>(wParam);
  bHandled = FALSE;  // the system destroys the window
  return 0;
}

LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
  bHandled = TRUE;
  // The signed macros matter: screen coordinates are negative on a monitor left of or above the
  // primary one.
  POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ScreenToClient(m_hWnd, &point);
  RECT client{};
  GetClientRect(m_hWnd, &client);
  // A maximised window gets no resize borders, so its edges fall through to the caption and client
  // tests.
  if (!IsZoomed(m_hWnd)) {
    const RECT box = m_pm.GetSizeBox();
    // With a client width of 800 and 4 for both left and right, x from 0 to 3 is the left border
    // and 796 to 799 the right one.
    const bool left = point.x < client.left + box.left;
    const bool right = point.x >= client.right - box.right;
    const bool top = point.y < client.top + box.top;
    const bool bottom = point.y >= client.bottom - box.bottom;
    // Corners are tested before plain edges, since a corner point satisfies both edge conditions.
    if (top && left) return HTTOPLEFT;
    if (top && right) return HTTOPRIGHT;
    if (bottom && left) return HTBOTTOMLEFT;
    if (bottom && right) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
  }
  const RECT caption = m_pm.GetCaptionRect();
  // The caption's left and right are insets from the client's sides, while top and bottom are y
  // positions. For {0, 0, 60, 30} in a client 800 wide, the caption covers x 0 to 739 and y 0 to
  // 29.
  if (point.x >= client.left + caption.left && point.x < client.right - caption.right && point.y >= caption.top &&
      point.y < caption.bottom) {
    // Controls that are clicked stay clickable inside the caption.
    const CControlUI* control = m_pm.FindControl(point);
    if (control == nullptr || !control->IsActivatable()) return HTCAPTION;
  }
  return HTCLIENT;
}

LRESULT WindowImplBase::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
  bHandled = TRUE;
  auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
  const SIZE minimum = m_pm.GetMinInfo();
  const SIZE maximum = m_pm.GetMaxInfo();
  // Each limit stands alone: one that is zero or less keeps the value the system filled in.
  if (minimum.cx > 0) info->ptMinTrackSize.x = minimum.cx;
  if (minimum.cy > 0) info->ptMinTrackSize.y = minimum.cy;
  if (maximum.cx > 0) info->ptMaxTrackSize.x = maximum.cx;
  if (maximum.cy > 0) info->ptMaxTrackSize.y = maximum.cy;
  return 0;
}

LRESULT WindowImplBase::OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  const SIZE corner = m_pm.GetRoundCorner();
  if (!m_pm.IsLayered() && corner.cx > 0 && corner.cy > 0 && !IsIconic(m_hWnd)) {
    RECT window{};
    GetWindowRect(m_hWnd, &window);
    // Region coordinates start at the window's own corner. The region leaves out its right and
    // bottom edges, hence the extra 1: a window 300 wide needs 301.
    HRGN region =
        CreateRoundRectRgn(0, 0, window.right - window.left + 1, window.bottom - window.top + 1, corner.cx, corner.cy);
    // The window owns the region from here on.
    if (region != nullptr && !SetWindowRgn(m_hWnd, region, TRUE)) DeleteObject(region);
  }
  bHandled = FALSE;  // the paint manager lays the controls out anew
  return 0;
}

LRESULT WindowImplBase::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  bHandled = TRUE;
  // Goes straight to the system, so HandleCustomMessage and m_pm do not see system commands unless
  // an override clears bHandled.
  return DefWindowProcW(m_hWnd, uMsg, wParam, lParam);
}

// Also runs after a failed OnCreate, since the system then destroys the window. An override that
// does not call this one leaves the object registered with m_pm.
void WindowImplBase::OnFinalMessage(HWND) {
  m_pm.RemovePreMessageFilter(this);
  m_pm.RemoveNotifier(this);
  m_pm.Init(nullptr);
}
