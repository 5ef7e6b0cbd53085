// Controls that hold other controls: the plain container (children stacked over its area) and the
// vertical and horizontal layouts.
#pragma once

#include <memory>
#include <vector>

#include "toolkit/control.h"

class CContainerUI : public CControlUI {
 public:
  const wchar_t* GetClass() const override { return L"Container"; }

  // Takes ownership of control and appends it; false for null.
  bool Add(CControlUI* control);
  // Destroys the child at index; false when there is none.
  bool RemoveAt(int index);
  void RemoveAll();
  int GetCount() const { return static_cast<int>(m_items.size()); }
  // The child at index, null when out of range.
  CControlUI* GetItemAt(int index) const;
  // The index of a child, -1 when it is not one.
  int GetItemIndex(const CControlUI* control) const;

  // Space kept inside the container's border for its children, at 96 DPI.
  const RECT& GetInset() const { return m_inset; }

  void SetManager(CPaintManagerUI* manager, CContainerUI* parent) override;
  void DoInit() override;
  void SetPos(const RECT& pos) override;
  bool SetAttribute(const std::wstring& name, const std::wstring& value) override;
  CControlUI* FindControl(const std::wstring& name) override;
  CControlUI* FindControlAt(POINT point) override;
  void CollectFocusable(std::vector<CControlUI*>& controls) override;
  void DoPaint(CRenderTarget& target, const RECT& dirty) override;

 protected:
  // The container's rectangle less its inset, in window pixels.
  RECT InnerRect() const;
  // Places a floating child at its position relative to this container.
  void PlaceFloating(CControlUI& child) const;
  // Places a child over the whole inner rectangle, less its padding.
  void PlaceFilling(CControlUI& child, const RECT& inner) const;
  // Places the non-floating shown children one after another along an axis.
  void PlaceInLine(bool vertical);

  std::vector<std::unique_ptr<CControlUI>> m_items;
  RECT m_inset{};
};

// Children from top to bottom.
class CVerticalLayoutUI : public CContainerUI {
 public:
  const wchar_t* GetClass() const override { return L"VerticalLayout"; }
  void SetPos(const RECT& pos) override;
};

// Children from left to right.
class CHorizontalLayoutUI : public CContainerUI {
 public:
  const wchar_t* GetClass() const override { return L"HorizontalLayout"; }
  void SetPos(const RECT& pos) override;
};
