// A combo box: shows the selected item's text and, when clicked, a drop list of its
// CListLabelElementUI items; choosing one sends "itemselect".
#pragma once

#include <memory>
#include <vector>

#include "toolkit/button.h"
#include "toolkit/list_label_element.h"

class CComboDropWnd;

// How the drop list paints its items, as the combo's skin gives it.
struct ComboItemStyle {
  DWORD backColor = 0xFFFFFFFF;
  DWORD selectedColor = 0xFFD4E2FF;
  DWORD hotColor = 0xFFEDF3FF;
  DWORD textColor = 0xFF000000;
  int font = -1;
  int itemHeight = 24;   // 96 DPI
  int dropHeight = 150;  // the longest the list grows, 96 DPI
};

class CComboUI : public CButtonUI {
 public:
  CComboUI();
  ~CComboUI() override;
  const wchar_t* GetClass() const override { return L"Combo"; }

  // Takes ownership of the item and appends it; false for null.
  bool Add(CListLabelElementUI* item);
  void RemoveAll();
  int GetCount() const { return static_cast<int>(m_items.size()); }
  // The item at index; null when out of range.
  CListLabelElementUI* GetItemAt(int index) const;
  // Selects the item at index; a change sends "itemselect" (wParam the new index, lParam the
  // old one) unless sendNotify is false. False when there is no such item.
  bool SelectItem(int index, bool sendNotify = true);
  // The selected index; -1 when nothing is selected.
  int GetCurSel() const { return m_curSel; }
  // The selected item's text ("" when nothing is selected).
  std::wstring GetText() const override;

  const ComboItemStyle& GetItemStyle() const { return m_itemStyle; }

  // Opens the drop list.
  bool Activate() override;
  bool SetAttribute(const std::wstring& name, const std::wstring& value) override;
  // Whether the drop list is open.
  bool IsDropped() const { return m_drop != nullptr; }
  // The drop list is gone (called by the drop list).
  void OnDropClosed() { m_drop = nullptr; }

 private:
  std::vector<std::unique_ptr<CListLabelElementUI>> m_items;
  int m_curSel = -1;
  ComboItemStyle m_itemStyle;
  CComboDropWnd* m_drop = nullptr;
};
