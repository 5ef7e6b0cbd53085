// A check box that toggles a selected state.
#include "toolkit/option.h"

#include "toolkit/accessible.h"
#include "toolkit/attribute_values.h"
#include "toolkit/paint_manager.h"

void COptionUI::Selected(bool selected, bool sendNotify) {
  if (selected == m_selected) return;
  m_selected = selected;
  Invalidate();
  RaiseAccessibleEvent(this, EVENT_OBJECT_STATECHANGE);
  if (sendNotify && m_manager != nullptr) m_manager->SendNotify(this, L"selectchanged");
}

bool COptionUI::Activate() {
  if (!CControlUI::Activate()) return false;
  Selected(!m_selected);
  if (m_manager != nullptr) m_manager->SendNotify(this, L"click");
  return true;
}

bool COptionUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"selected") {
    const auto flag = ParseBool(value);
    if (!flag) return false;
    m_selected = *flag;
  } else if (name == L"selectedimage") {
    m_selectedImage = value;
  } else if (name == L"selectedhotimage") {
    m_selectedHotImage = value;
  } else if (name == L"selectedpushedimage") {
    m_selectedPushedImage = value;
  } else {
    return CButtonUI::SetAttribute(name, value);
  }
  return true;
}

void COptionUI::PaintStatusImage(CRenderTarget& target) {
  if (!m_selected) {
    CButtonUI::PaintStatusImage(target);
    return;
  }
  if (m_enabled && ShowsPushed() && DrawImage(target, m_selectedPushedImage)) return;
  if (m_enabled && m_hot && DrawImage(target, m_selectedHotImage)) return;
  if (!DrawImage(target, m_selectedImage)) CButtonUI::PaintStatusImage(target);
}
