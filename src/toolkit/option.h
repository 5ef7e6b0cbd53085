// A check box: a button that toggles a selected state and shows the selected images while set.
// Each one toggles on its own (no groups).
#pragma once

#include "toolkit/button.h"

class COptionUI : public CButtonUI {
 public:
  const wchar_t* GetClass() const override { return L"Option"; }

  bool IsSelected() const { return m_selected; }
  // Sets the state; a change sends "selectchanged" unless sendNotify is false.
  void Selected(bool selected, bool sendNotify = true);

  // Toggles the state ("selectchanged"), then sends "click".
  bool Activate() override;
  bool SetAttribute(const std::wstring& name, const std::wstring& value) override;

 protected:
  void PaintStatusImage(CRenderTarget& target) override;

  bool m_selected = false;
  std::wstring m_selectedImage;
  std::wstring m_selectedHotImage;
  std::wstring m_selectedPushedImage;
};

class CCheckBoxUI : public COptionUI {
 public:
  const wchar_t* GetClass() const override { return L"CheckBox"; }
};
