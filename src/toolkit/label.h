// Controls that show a text: the label (one line) and the text (lines wrap at its width).
#pragma once

#include "toolkit/control.h"
#include "toolkit/text_painter.h"

class CLabelUI : public CControlUI {
 public:
  CLabelUI();
  const wchar_t* GetClass() const override { return L"Label"; }

  // Index into the window's font table; -1 for the default font.
  int GetFont() const { return m_font; }
  void SetFont(int index);
  DWORD GetTextColor() const { return m_textColor; }
  void SetTextColor(DWORD argb);

  // Whether the text carries the colour markup ("showhtml").
  bool ShowsMarkup() const { return m_style.markup; }

  bool SetAttribute(const std::wstring& name, const std::wstring& value) override;

 protected:
  void PaintText(CRenderTarget& target) override;
  // The colour of the text in the control's current state.
  virtual DWORD CurrentTextColor() const;

  int m_font = -1;
  DWORD m_textColor = 0xFF000000;
  DWORD m_disabledTextColor = 0;
  RECT m_textPadding{};
  TextStyle m_style;
};

class CTextUI : public CLabelUI {
 public:
  CTextUI();
  const wchar_t* GetClass() const override { return L"Text"; }
};
