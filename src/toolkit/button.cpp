// A button with state images; a click sends "click".
#include "toolkit/button.h"

#include "toolkit/attribute_values.h"
#include "toolkit/paint_manager.h"

// Draws a label over an image that matches the button's state and reports activation as a "click".
// SetAttribute stores image names and colours, and painting picks among them anew each time, so a
// state change needs just a repaint. Pushed is preferred to hot, and whatever is not set falls
// back to the plain look.
CButtonUI::CButtonUI() { m_style.horizontal = TextAlign::kCenter; }

bool CButtonUI::Activate() {
  // The base refuses a disabled or hidden button, so those send no click.
  if (!CControlUI::Activate()) return false;
  if (m_manager != nullptr) m_manager->SendNotify(this, L"click");
  return true;
}

bool CButtonUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"normalimage")
    m_normalImage = value;
  else if (name == L"hotimage")
    m_hotImage = value;
  else if (name == L"pushedimage")
    m_pushedImage = value;
  else if (name == L"disabledimage")
    m_disabledImage = value;
  else if (name == L"hottextcolor" || name == L"pushedtextcolor") {
    const auto color = ParseColor(value);
    if (!color) return false;
    (name == L"hottextcolor" ? m_hotTextColor : m_pushedTextColor) = *color;
  } else {
    return CLabelUI::SetAttribute(name, value);
  }
  return true;
}

void CButtonUI::PaintStatusImage(CRenderTarget& target) {
  // DrawImage returns false for a missing image, so a disabled button without its own image gets
  // the normal one.
  if (!m_enabled && DrawImage(target, m_disabledImage)) return;
  if (m_enabled && ShowsPushed() && DrawImage(target, m_pushedImage)) return;
  if (m_enabled && m_hot && DrawImage(target, m_hotImage)) return;
  DrawImage(target, m_normalImage);
}

DWORD CButtonUI::CurrentTextColor() const {
  // Zero means no colour was set.
  if (m_enabled && ShowsPushed() && m_pushedTextColor != 0) return m_pushedTextColor;
  if (m_enabled && m_hot && m_hotTextColor != 0) return m_hotTextColor;
  return CLabelUI::CurrentTextColor();
}
