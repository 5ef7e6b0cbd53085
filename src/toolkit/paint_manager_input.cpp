// The paint manager's handling of its window's messages: painting, mouse, keyboard and timers.
#include "toolkit/paint_manager.h"

#include <windowsx.h>

#include <algorithm>

#include "toolkit/accessible.h"
#include "toolkit/control.h"
#include "toolkit/paint_manager_internal.h"
#include "toolkit/tooltip.h"

bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (m_hWnd == nullptr) return false;
  result = 0;
  if (uMsg == RepaintMessage()) {
    PresentLayered();
    return true;
  }
  if (uMsg == AccessibleActionMessage()) {
    RunAccessibleAction(*this, wParam, lParam);
    return true;
  }
  switch (uMsg) {
    case WM_ERASEBKGND:
      result = 1;
      return true;
    case WM_PAINT: {
      if (m_layered) {
        ValidateRect(m_hWnd, nullptr);
        PresentLayered();
        return true;
      }
      PAINTSTRUCT paint{};
      HDC dc = BeginPaint(m_hWnd, &paint);
      const SIZE size = ClientSize();
      if (size.cx != m_target.Width() || size.cy != m_target.Height()) {
        m_needLayout = true;
        m_dirty = RECT{0, 0, size.cx, size.cy};
      }
      if (dc != nullptr && m_target.Resize(size.cx, size.cy)) {
        UpdateLayout();
        RECT area{};
        UnionRect(&area, &m_dirty, &paint.rcPaint);
        PaintArea(m_target, area);
        SetRectEmpty(&m_dirty);
        BitBlt(dc, paint.rcPaint.left, paint.rcPaint.top, paint.rcPaint.right - paint.rcPaint.left,
               paint.rcPaint.bottom - paint.rcPaint.top, m_target.GetDC(), paint.rcPaint.left, paint.rcPaint.top,
               SRCCOPY);
      }
      EndPaint(m_hWnd, &paint);
      return true;
    }
    case WM_SIZE:
      NeedUpdate();
      return false;
    case WM_GETOBJECT:
      return AnswerGetObject(*this, wParam, lParam, result);
    case WM_WINDOWPOSCHANGED: {
      const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
      if ((position->flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW)) != 0) {
        RaiseWindowShown(*this, (position->flags & SWP_SHOWWINDOW) != 0);
      }
      return false;
    }
    case WM_SETFOCUS:
      // A reader follows the focus back into the window.
      RaiseAccessibleEvent(m_focus, EVENT_OBJECT_FOCUS);
      return false;
    case WM_MOUSEMOVE:
      OnMouseMove(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return true;
    case WM_MOUSELEAVE:
      m_trackingMouse = false;
      OnMouseLeave();
      return true;
    case WM_MOUSEHOVER:
      m_trackingMouse = false;
      if (m_hot != nullptr && m_tooltip != nullptr && !m_hot->GetToolTip().empty()) {
        m_tooltip->Show(m_hot->GetToolTip());
      }
      return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      CControlUI* control = FindControl(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      if (m_tooltip != nullptr) m_tooltip->Hide();
      if (control == nullptr || !control->IsEnabled() || !control->IsActivatable()) return false;
      m_pushed = control;
      SetHotControl(control);
      control->SetPushed(true);
      SetCapture(m_hWnd);
      SetFocus(control, false);
      return true;
    }
    case WM_LBUTTONUP: {
      if (m_pushed == nullptr) return false;
      CControlUI* control = m_pushed;
      m_pushed = nullptr;
      if (GetCapture() == m_hWnd) ReleaseCapture();
      control->SetPushed(false);
      const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      if (PtInRect(&control->GetPos(), point)) control->Activate();
      return true;
    }
    case WM_CAPTURECHANGED:
      if (m_pushed != nullptr && reinterpret_cast<HWND>(lParam) != m_hWnd) {
        m_pushed->SetPushed(false);
        m_pushed = nullptr;
      }
      return false;
    case WM_SETCURSOR: {
      if (LOWORD(lParam) != HTCLIENT) return false;
      POINT point{};
      GetCursorPos(&point);
      ScreenToClient(m_hWnd, &point);
      const CControlUI* control = FindControl(point);
      if (control == nullptr || !control->HasHandCursor() || !control->IsEnabled()) return false;
      ::SetCursor(LoadCursorW(nullptr, IDC_HAND));
      result = TRUE;
      return true;
    }
    case WM_KEYDOWN:
      if (wParam == VK_TAB) {
        MoveFocus(GetKeyState(VK_SHIFT) < 0);
        return true;
      }
      if ((wParam == VK_SPACE || wParam == VK_RETURN) && m_focus != nullptr && m_focus->IsShown() &&
          m_focus->IsEnabled()) {
        if (!m_focusMark) SetFocus(m_focus, true);
        m_focus->Activate();
        return true;
      }
      return false;
    case WM_TIMER: {
      const auto timer =
          std::find_if(m_timers.begin(), m_timers.end(), [&](const Timer& entry) { return entry.windowId == wParam; });
      if (timer == m_timers.end()) return false;
      timer->control->OnTimer(timer->id);
      return true;
    }
    default:
      return false;
  }
}

void CPaintManagerUI::SetHotControl(CControlUI* control) {
  if (control == m_hot) return;
  if (m_hot != nullptr) m_hot->SetHot(false);
  if (m_tooltip != nullptr) m_tooltip->Hide();
  m_hot = control;
  if (m_hot != nullptr) m_hot->SetHot(true);
}

void CPaintManagerUI::OnMouseMove(POINT point) {
  if (!m_trackingMouse) {
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof track;
    track.dwFlags = TME_LEAVE | TME_HOVER;
    track.hwndTrack = m_hWnd;
    track.dwHoverTime = HOVER_DEFAULT;
    m_trackingMouse = TrackMouseEvent(&track) != FALSE;
  }
  if (m_pushed != nullptr) {
    // While the button is held only the pushed control can be hot (it shows pushed again when
    // the mouse comes back over it).
    const bool inside = PtInRect(&m_pushed->GetPos(), point) != FALSE;
    m_pushed->SetHot(inside);
    m_hot = inside ? m_pushed : nullptr;
    return;
  }
  CControlUI* control = FindControl(point);
  if (control != nullptr && !control->IsEnabled()) control = nullptr;
  if (control != m_hot) {
    SetHotControl(control);
    // A new control under the mouse starts its own hover wait for the tooltip.
    m_trackingMouse = false;
  }
}

void CPaintManagerUI::OnMouseLeave() {
  if (m_pushed != nullptr) return;
  SetHotControl(nullptr);
}
