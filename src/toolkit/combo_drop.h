// The drop list of a combo box: a pop-up window under the combo listing its items. It closes
// when an item is chosen, on Esc, or when it loses activation, and then frees itself.
#pragma once

#include "toolkit/render_target.h"
#include "toolkit/window_wnd.h"

class CComboUI;

class CComboDropWnd : public CWindowWnd {
 public:
  // Opens the list under the combo; null when the window cannot be made.
  static CComboDropWnd* Open(CComboUI* owner);
  // The combo is going away: the list no longer reports to it.
  void Detach() { m_owner = nullptr; }

  const wchar_t* GetWindowClassName() const override { return L"QorComboDrop"; }
  UINT GetClassStyle() const override { return CS_DROPSHADOW; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 protected:
  void OnFinalMessage(HWND hWnd) override;

 private:
  explicit CComboDropWnd(CComboUI* owner);
  int ItemHeight() const;
  int ItemAt(int y) const;
  void Paint(HDC dc);
  void Choose(int index);
  void SetHot(int index);

  CComboUI* m_owner;
  CRenderTarget m_target;
  int m_hot = -1;
  int m_top = 0;  // first item shown
};
