// A combo box with a drop list of label items.
#include "toolkit/combo.h"

#include "toolkit/accessible.h"
#include "toolkit/attribute_values.h"
#include "toolkit/combo_drop.h"
#include "toolkit/paint_manager.h"

// Keeps the items and the selected index, and opens a separate window to choose from them.
// Activate creates that window, which reads the items and style back from the combo, calls
// SelectItem for a choice and OnDropClosed when it is gone. Until then m_drop marks the list as
// open.
CComboUI::CComboUI() = default;

CComboUI::~CComboUI() {
  // The list window can outlive the combo, and would otherwise call back into a destroyed object
  // when it closes.
  if (m_drop != nullptr) m_drop->Detach();
}

bool CComboUI::Add(CListLabelElementUI* item) {
  if (item == nullptr) return false;
  m_items.emplace_back(item);
  // Items are painted by the drop list, never through a manager.
  item->SetManager(nullptr, nullptr);
  return true;
}

void CComboUI::RemoveAll() {
  m_items.clear();
  // The old index would point at a destroyed item. No "itemselect" is sent for this.
  m_curSel = -1;
  Invalidate();
}

CListLabelElementUI* CComboUI::GetItemAt(int index) const {
  return index >= 0 && index < GetCount() ? m_items[index].get() : nullptr;
}

bool CComboUI::SelectItem(int index, bool sendNotify) {
  if (index < 0 || index >= GetCount()) return false;
  const int old = m_curSel;
  // Choosing the current item again succeeds without an event or a notification.
  if (index == old) return true;
  // The index is stored before anyone is told, so a handler that calls GetCurSel sees the new one;
  // for a first selection it gets -1 as the old index.
  m_curSel = index;
  Invalidate();
  RaiseAccessibleEvent(this, EVENT_OBJECT_VALUECHANGE);
  if (sendNotify && m_manager != nullptr) m_manager->SendNotify(this, L"itemselect", index, old);
  return true;
}

std::wstring CComboUI::GetText() const {
  const CListLabelElementUI* item = GetItemAt(m_curSel);
  return item != nullptr ? item->GetText() : std::wstring();
}

bool CComboUI::Activate() {
  // Calling CControlUI directly passes over the button's version, so opening the list sends no
  // "click". The paint window is needed as the list's parent and for its screen position.
  if (!CControlUI::Activate() || m_manager == nullptr || m_manager->GetPaintWindow() == nullptr) return false;
  if (m_drop != nullptr || m_items.empty()) return true;
  m_drop = CComboDropWnd::Open(this);
  return true;
}

bool CComboUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"itembkcolor" || name == L"itemselectedbkcolor" || name == L"itemhotbkcolor" ||
      name == L"itemtextcolor") {
    const auto color = ParseColor(value);
    if (!color) return false;
    if (name == L"itembkcolor")
      m_itemStyle.backColor = *color;
    else if (name == L"itemselectedbkcolor")
      m_itemStyle.selectedColor = *color;
    else if (name == L"itemhotbkcolor")
      m_itemStyle.hotColor = *color;
    else
      m_itemStyle.textColor = *color;
  } else if (name == L"itemfont" || name == L"itemheight" || name == L"dropheight") {
    const auto number = ParseInt(value);
    if (!number) return false;
    if (name == L"itemfont")
      m_itemStyle.font = *number;
    else if (*number <= 0)
      return false;
    else if (name == L"itemheight")
      m_itemStyle.itemHeight = *number;
    else
      m_itemStyle.dropHeight = *number;
  } else {
    return CButtonUI::SetAttribute(name, value);
  }
  return true;
}
