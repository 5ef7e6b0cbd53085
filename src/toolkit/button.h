// A button: a text over images that follow its state (normal, hot, pushed, disabled); a click
// sends "click".
#pragma once

#include "toolkit/label.h"

class CButtonUI : public CLabelUI {
 public:
  CButtonUI();
  const wchar_t* GetClass() const override { return L"Button"; }

  bool IsActivatable() const override { return true; }
  bool Activate() override;
  bool SetAttribute(const std::wstring& name, const std::wstring& value) override;

 protected:
  void PaintStatusImage(CRenderTarget& target) override;
  DWORD CurrentTextColor() const override;
  // Pushed shows only while the mouse is still over the control.
  bool ShowsPushed() const { return m_pushed && m_hot; }

  std::wstring m_normalImage;
  std::wstring m_hotImage;
  std::wstring m_pushedImage;
  std::wstring m_disabledImage;
  DWORD m_hotTextColor = 0;
  DWORD m_pushedTextColor = 0;
};
