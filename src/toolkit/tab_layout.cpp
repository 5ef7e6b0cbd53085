// A container that shows one of its pages at a time.
#include "toolkit/tab_layout.h"

#include "toolkit/attribute_values.h"

// Keeps one selected index and has ShowSelected make the page at that index visible and the rest
// hidden.
bool CTabLayoutUI::SelectItem(int index) {
  if (index < 0 || index >= GetCount()) return false;
  m_curSel = index;
  ShowSelected();
  return true;
}

int CTabLayoutUI::GetCurSel() const { return GetCount() == 0 ? -1 : m_curSel; }

void CTabLayoutUI::DoInit() {
  if (m_curSel >= GetCount()) m_curSel = 0;
  ShowSelected();
  CContainerUI::DoInit();
}

void CTabLayoutUI::ShowSelected() {
  for (int i = 0; i < GetCount(); ++i) m_items[i]->SetVisible(i == m_curSel);
  NeedUpdate();
}

bool CTabLayoutUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name != L"selectedid") return CContainerUI::SetAttribute(name, value);
  const auto index = ParseInt(value);
  if (!index || *index < 0) return false;
  // The upper bound is not checked here; DoInit turns an index past the last page into 0, so 5
  // with three pages shows the first.
  m_curSel = *index;
  return true;
}
