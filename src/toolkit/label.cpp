// Controls that show a text.
#include "toolkit/label.h"

#include "toolkit/gdiplus_include.h"

#include "toolkit/attribute_values.h"
#include "toolkit/paint_manager.h"

CLabelUI::CLabelUI() = default;

void CLabelUI::SetFont(int index) {
  if (index == m_font) return;
  m_font = index;
  Invalidate();
}

void CLabelUI::SetTextColor(DWORD argb) {
  if (argb == m_textColor) return;
  m_textColor = argb;
  Invalidate();
}

bool CLabelUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"textcolor" || name == L"disabledtextcolor") {
    const auto color = ParseColor(value);
    if (!color) return false;
    (name == L"textcolor" ? m_textColor : m_disabledTextColor) = *color;
  } else if (name == L"font") {
    const auto index = ParseInt(value);
    if (!index) return false;
    m_font = *index;
  } else if (name == L"textpadding") {
    const auto rect = ParseRect(value);
    if (!rect) return false;
    m_textPadding = *rect;
  } else if (name == L"showhtml") {
    const auto flag = ParseBool(value);
    if (!flag) return false;
    m_style.markup = *flag;
  } else if (name == L"align") {
    if (value == L"left")
      m_style.horizontal = TextAlign::kNear;
    else if (value == L"center")
      m_style.horizontal = TextAlign::kCenter;
    else if (value == L"right")
      m_style.horizontal = TextAlign::kFar;
    else
      return false;
  } else if (name == L"valign") {
    if (value == L"top")
      m_style.vertical = TextAlign::kNear;
    else if (value == L"vcenter")
      m_style.vertical = TextAlign::kCenter;
    else if (value == L"bottom")
      m_style.vertical = TextAlign::kFar;
    else
      return false;
  } else {
    return CControlUI::SetAttribute(name, value);
  }
  return true;
}

DWORD CLabelUI::CurrentTextColor() const {
  return !m_enabled && m_disabledTextColor != 0 ? m_disabledTextColor : m_textColor;
}

void CLabelUI::PaintText(CRenderTarget& target) {
  const std::wstring text = GetText();
  if (text.empty() || m_manager == nullptr) return;
  const RECT padding = ScaleRect(m_textPadding);
  const RECT box{m_pos.left + padding.left, m_pos.top + padding.top, m_pos.right - padding.right,
                 m_pos.bottom - padding.bottom};
  TextStyle style = m_style;
  style.color = CurrentTextColor();
  DrawSkinText(*target.GetGraphics(), *m_manager->GetFont(m_font), text, box, style);
}

CTextUI::CTextUI() { m_style.wrap = true; }
