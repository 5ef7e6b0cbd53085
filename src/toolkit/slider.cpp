// A slider used as a progress bar.
#include "toolkit/slider.h"

#include <algorithm>

#include "toolkit/accessible.h"
#include "toolkit/attribute_values.h"
#include "toolkit/render_target.h"

void CSliderUI::SetValue(int value) {
  value = std::clamp(value, 0, kMaxValue);
  if (value == m_value) return;
  m_value = value;
  Invalidate();
}

bool CSliderUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"foreimage") {
    m_foreImage = value;
  } else if (name == L"value") {
    const auto number = ParseInt(value);
    if (!number) return false;
    m_value = m_announcedValue = std::clamp(*number, 0, kMaxValue);
  } else {
    return CControlUI::SetAttribute(name, value);
  }
  return true;
}

void CSliderUI::PaintStatusImage(CRenderTarget& target) {
  if (m_value != m_announcedValue) {
    m_announcedValue = m_value;
    RaiseAccessibleEvent(this, EVENT_OBJECT_VALUECHANGE);
  }
  if (m_value <= 0 || m_foreImage.empty()) return;
  // The fore image keeps its full width and is cut at the value, so its ends do not squeeze.
  RECT shown = m_pos;
  shown.right = m_pos.left + MulDiv(m_pos.right - m_pos.left, m_value, kMaxValue);
  target.PushClip(shown);
  DrawImage(target, m_foreImage);
  target.PopClip();
}
