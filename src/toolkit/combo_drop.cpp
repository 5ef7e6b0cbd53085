// The drop list of a combo box.
#include "toolkit/combo_drop.h"

#include <windowsx.h>

#include <algorithm>

#include "toolkit/gdiplus_include.h"

#include "toolkit/accessible.h"
#include "toolkit/combo.h"
#include "toolkit/paint_helpers.h"
#include "toolkit/paint_manager.h"
#include "toolkit/text_painter.h"

namespace {

// Text of an item starts this far from the list's left edge (96 DPI).
constexpr int kItemTextIndent = 8;

}  // namespace

// The highlight starts on the selected item, so Enter pressed straight after opening keeps the
// selection.
CComboDropWnd::CComboDropWnd(CComboUI* owner) : m_owner(owner), m_hot(owner->GetCurSel()) {}

CComboDropWnd* CComboDropWnd::Open(CComboUI* owner) {
  CPaintManagerUI* manager = owner->GetManager();
  // The object is made before the window because ItemHeight, needed for the window's size, is one
  // of its methods.
  auto* drop = new CComboDropWnd(owner);
  const RECT& pos = owner->GetPos();
  // The combo's rectangle is in client coordinates of the paint window, but a pop-up is placed in
  // screen coordinates.
  POINT origin{pos.left, pos.bottom};
  ClientToScreen(manager->GetPaintWindow(), &origin);
  const int itemHeight = drop->ItemHeight();
  const int height = std::min(owner->GetCount() * itemHeight, manager->ScaleValue(owner->GetItemStyle().dropHeight));
  // Scrolls just far enough to show the selected item as the last full row. With a height of 150
  // and rows of 24, six rows fit, so selection 9 gives 9 - 6 + 1 = 4 and rows 4 to 9 are shown; a
  // selection of 5 or less gives 0.
  drop->m_top = std::max(0, owner->GetCurSel() - height / itemHeight + 1);
  // The two border heights are added so that the client area keeps the full computed height.
  if (drop->Create(manager->GetPaintWindow(), L"", WS_POPUP | WS_BORDER, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, origin.x,
                   origin.y, pos.right - pos.left, height + 2 * GetSystemMetrics(SM_CYBORDER)) == nullptr) {
    // No window exists to free the object through OnFinalMessage, so it is deleted here.
    delete drop;
    return nullptr;
  }
  drop->ShowWindow(true, true);
  // Arrow keys, Enter and Esc reach the list only while it has the keyboard focus.
  SetFocus(drop->GetHWND());
  RaiseDropListFocus(drop->GetHWND(), drop->m_hot);
  return drop;
}

int CComboDropWnd::ItemHeight() const {
  // At least 1, because the result is used as a divisor. Callers must make sure m_owner is not
  // null.
  return std::max(1, m_owner->GetManager()->ScaleValue(m_owner->GetItemStyle().itemHeight));
}

int CComboDropWnd::ItemAt(int y) const {
  if (m_owner == nullptr || y < 0) return -1;
  // With m_top 3 and rows of 24, y = 50 gives 3 + 50 / 24 = 5. Space below the last item gives -1.
  const int index = m_top + y / ItemHeight();
  return index < m_owner->GetCount() ? index : -1;
}

void CComboDropWnd::SetHot(int index) {
  // Mouse moves within one row end here, without a repaint or a repeated focus event.
  if (index == m_hot) return;
  m_hot = index;
  InvalidateRect(m_hWnd, nullptr, FALSE);
  RaiseDropListFocus(m_hWnd, index);
}

void CComboDropWnd::Choose(int index) {
  CComboUI* owner = m_owner;
  // The close is queued rather than carried out here, so the choice is passed on first. An index
  // of -1 closes the list without choosing.
  PostMessage(WM_CLOSE);
  // The notification this sends runs foreign code, so nothing of the list is used after it.
  if (owner != nullptr && index >= 0) owner->SelectItem(index);
}

void CComboDropWnd::Paint(HDC dc) {
  RECT client{};
  GetClientRect(m_hWnd, &client);
  // After Detach there are no items or style left to read.
  if (m_owner == nullptr || !m_target.Resize(client.right, client.bottom)) return;
  CPaintManagerUI* manager = m_owner->GetManager();
  const ComboItemStyle& style = m_owner->GetItemStyle();
  Gdiplus::Graphics& graphics = *m_target.GetGraphics();
  FillBox(graphics, client, style.backColor, SIZE{});
  const int itemHeight = ItemHeight();
  TextStyle text;
  text.color = style.textColor;
  // Starts at the first item shown and stops at the bottom edge, where the last row may be cut
  // off.
  for (int index = m_top, y = 0; index < m_owner->GetCount() && y < client.bottom; ++index, y += itemHeight) {
    const RECT row{0, y, client.right, y + itemHeight};
    // The selected colour wins over the hot one when both apply to a row.
    const DWORD back = index == m_owner->GetCurSel() ? style.selectedColor
                       : index == m_hot              ? style.hotColor
                                                     : style.backColor;
    FillBox(graphics, row, back, SIZE{});
    const RECT box{row.left + manager->ScaleValue(kItemTextIndent), row.top, row.right, row.bottom};
    DrawSkinText(graphics, *manager->GetFont(style.font), m_owner->GetItemAt(index)->GetText(), box, text);
  }
  // GDI+ may still hold drawing back, and BitBlt reads the bitmap through GDI, so the drawing must
  // be finished first.
  graphics.Flush(Gdiplus::FlushIntentionSync);
  BitBlt(dc, 0, 0, client.right, client.bottom, m_target.GetDC(), 0, 0, SRCCOPY);
}

LRESULT CComboDropWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      HDC dc = BeginPaint(m_hWnd, &paint);
      if (dc != nullptr) Paint(dc);
      EndPaint(m_hWnd, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      // Paint covers the whole client area from its off-screen target, so erasing first would only
      // cause flicker.
      return 1;
    case WM_GETOBJECT: {
      LRESULT result = 0;
      if (m_owner != nullptr && AnswerDropListObject(*m_owner, wParam, lParam, result)) return result;
      return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }
    case WM_MOUSEMOVE:
      SetHot(ItemAt(GET_Y_LPARAM(lParam)));
      return 0;
    case WM_LBUTTONUP:
      Choose(ItemAt(GET_Y_LPARAM(lParam)));
      return 0;
    case WM_MOUSEWHEEL: {
      if (m_owner == nullptr) return 0;
      RECT client{};
      GetClientRect(m_hWnd, &client);
      // Counts the rows that fit completely, and at least one.
      const int shown = std::max(1, static_cast<int>(client.bottom / ItemHeight()));
      const int step = GET_WHEEL_DELTA_WPARAM(wParam) > 0 ? -1 : 1;
      // Moves one row per message whatever the size of the wheel delta. With 10 items and 6 shown,
      // m_top stays between 0 and 4.
      m_top = std::clamp(m_top + step, 0, std::max(0, m_owner->GetCount() - shown));
      InvalidateRect(m_hWnd, nullptr, FALSE);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE)
        PostMessage(WM_CLOSE);
      else if (wParam == VK_RETURN || wParam == VK_SPACE)
        Choose(m_hot);
      else if ((wParam == VK_DOWN || wParam == VK_UP) && m_owner != nullptr && m_owner->GetCount() > 0) {
        // From no highlight (-1) either arrow leads to item 0; at the ends the highlight stays
        // where it is.
        SetHot(std::clamp(m_hot + (wParam == VK_DOWN ? 1 : -1), 0, m_owner->GetCount() - 1));
      }
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) PostMessage(WM_CLOSE);
      return 0;
    case WM_CLOSE:
      DestroyWindow(m_hWnd);
      return 0;
    default:
      return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  }
}

void CComboDropWnd::OnFinalMessage(HWND) {
  // Clears the combo's pointer before the object is freed, so that the combo can open a new list
  // later.
  if (m_owner != nullptr) m_owner->OnDropClosed();
  // Objects of this class must come from new, and nothing may use them after this.
  delete this;
}
