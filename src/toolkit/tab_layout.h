// A container that shows one of its children (pages) at a time.
#pragma once

#include "toolkit/container.h"

class CTabLayoutUI : public CContainerUI {
 public:
  const wchar_t* GetClass() const override { return L"TabLayout"; }

  // Shows the page at index and hides the others; false when there is no such page.
  bool SelectItem(int index);
  // The shown page's index; -1 when the layout has no page.
  int GetCurSel() const;

  void DoInit() override;
  bool SetAttribute(const std::wstring& name, const std::wstring& value) override;

 private:
  void ShowSelected();

  int m_curSel = 0;
};
