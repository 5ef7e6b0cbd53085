// Controls that hold other controls and the vertical and horizontal layouts.
#include "toolkit/container.h"

#include "toolkit/attribute_values.h"
#include "toolkit/layout_math.h"
#include "toolkit/render_target.h"

// Owns an ordered list of children and passes manager changes, layout, painting and searches down
// to them. A position set on a container places its shown children: stacked in the plain
// container, in line in the two layouts. The order of the list is the order in line and the
// painting order, with later children on top. Adding or removing a child asks the manager for an
// update through NeedUpdate.
bool CContainerUI::Add(CControlUI* control) {
  if (control == nullptr) return false;
  m_items.emplace_back(control);
  control->SetManager(m_manager, this);
  // Without a manager the child is not initialised yet; the container's own DoInit reaches it
  // later.
  if (m_manager != nullptr) control->DoInit();
  NeedUpdate();
  return true;
}

bool CContainerUI::RemoveAt(int index) {
  if (index < 0 || index >= GetCount()) return false;
  // Destroys the child and moves later ones down by one index, so pointers to it and stored
  // indexes become stale.
  m_items.erase(m_items.begin() + index);
  NeedUpdate();
  return true;
}

void CContainerUI::RemoveAll() {
  m_items.clear();
  NeedUpdate();
}

CControlUI* CContainerUI::GetItemAt(int index) const {
  return index >= 0 && index < GetCount() ? m_items[index].get() : nullptr;
}

int CContainerUI::GetItemIndex(const CControlUI* control) const {
  for (int i = 0; i < GetCount(); ++i) {
    if (m_items[i].get() == control) return i;
  }
  return -1;
}

void CContainerUI::SetManager(CPaintManagerUI* manager, CContainerUI* parent) {
  CControlUI::SetManager(manager, parent);
  // Children get this container as parent even when the manager is null; IsShown follows these
  // links upwards.
  for (auto& item : m_items) item->SetManager(manager, this);
}

void CContainerUI::DoInit() {
  for (auto& item : m_items) item->DoInit();
}

bool CContainerUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name != L"inset") return CControlUI::SetAttribute(name, value);
  const auto rect = ParseRect(value);
  if (!rect) return false;
  // Kept unscaled; InnerRect scales it at layout time.
  m_inset = *rect;
  return true;
}

RECT CContainerUI::InnerRect() const {
  const RECT inset = ScaleRect(m_inset);
  // A container at 10,10,210,110 with an inset of 5 on every side, unscaled, leaves 15,15,205,105.
  return RECT{m_pos.left + inset.left, m_pos.top + inset.top, m_pos.right - inset.right, m_pos.bottom - inset.bottom};
}

void CContainerUI::PlaceFloating(CControlUI& child) const {
  const RECT at = ScaleRect(child.GetFloatPos());
  // Both corners count from the container's top left, and the inset is ignored: "10,20,60,40" in a
  // container at 100,50 lands on 110,70,160,90 when unscaled.
  child.SetPos(RECT{m_pos.left + at.left, m_pos.top + at.top, m_pos.left + at.right, m_pos.top + at.bottom});
}

void CContainerUI::PlaceFilling(CControlUI& child, const RECT& inner) const {
  const RECT padding = ScaleRect(child.GetPadding());
  RECT pos{inner.left + padding.left, inner.top + padding.top, inner.right - padding.right,
           inner.bottom - padding.bottom};
  // A fixed size replaces the far edge and keeps the near one; zero means fill the space.
  if (child.GetFixedWidth() > 0) pos.right = pos.left + Scale(child.GetFixedWidth());
  if (child.GetFixedHeight() > 0) pos.bottom = pos.top + Scale(child.GetFixedHeight());
  child.SetPos(pos);
}

void CContainerUI::SetPos(const RECT& pos) {
  CControlUI::SetPos(pos);
  const RECT inner = InnerRect();
  for (auto& item : m_items) {
    // Hidden children keep their last rectangle.
    if (!item->IsVisible()) continue;
    if (item->IsFloat())
      PlaceFloating(*item);
    else
      PlaceFilling(*item, inner);
  }
}

// Works in two passes: the first gathers the children that take part and their needs along the
// axis, the second places them with the lengths that DistributeLength returns. The vectors line,
// axis and lengths share one index, so a child skipped in one must be skipped in all.
void CContainerUI::PlaceInLine(bool vertical) {
  const RECT inner = InnerRect();
  std::vector<CControlUI*> line;
  std::vector<AxisItem> axis;
  for (auto& item : m_items) {
    if (!item->IsVisible()) continue;
    if (item->IsFloat()) {
      // Floating children take no room in the line.
      PlaceFloating(*item);
      continue;
    }
    const RECT padding = ScaleRect(item->GetPadding());
    line.push_back(item.get());
    axis.push_back(
        vertical ? AxisItem{Scale(item->GetFixedHeight()), Scale(item->GetMinHeight()), padding.top, padding.bottom}
                 : AxisItem{Scale(item->GetFixedWidth()), Scale(item->GetMinWidth()), padding.left, padding.right});
  }
  const std::vector<int> lengths =
      DistributeLength(axis, vertical ? inner.bottom - inner.top : inner.right - inner.left);
  int along = vertical ? inner.top : inner.left;
  for (size_t i = 0; i < line.size(); ++i) {
    CControlUI& child = *line[i];
    const RECT padding = ScaleRect(child.GetPadding());
    // Starting at 10 with a padding of 4 before and 6 after, a child of length 30 covers 14 to 44
    // and the next one starts from 50.
    along += axis[i].before;
    RECT pos{};
    if (vertical) {
      // Across the line a child takes its fixed size or else the inner space less its padding.
      const int width = child.GetFixedWidth() > 0 ? Scale(child.GetFixedWidth())
                                                  : inner.right - inner.left - padding.left - padding.right;
      pos = RECT{inner.left + padding.left, along, inner.left + padding.left + width, along + lengths[i]};
    } else {
      const int height = child.GetFixedHeight() > 0 ? Scale(child.GetFixedHeight())
                                                    : inner.bottom - inner.top - padding.top - padding.bottom;
      pos = RECT{along, inner.top + padding.top, along + lengths[i], inner.top + padding.top + height};
    }
    child.SetPos(pos);
    along += lengths[i] + axis[i].after;
  }
}

CControlUI* CContainerUI::FindControl(const std::wstring& name) {
  // The container is tested before its children, and they in order, so the first match wins when
  // names repeat.
  if (name == m_name) return this;
  for (auto& item : m_items) {
    if (CControlUI* found = item->FindControl(name)) return found;
  }
  return nullptr;
}

CControlUI* CContainerUI::FindControlAt(POINT point) {
  // A point outside the container finds no child, even one that reaches beyond its edges.
  if (!m_visible || !PtInRect(&m_pos, point)) return nullptr;
  // Later children are painted over earlier ones, so they are hit first.
  for (auto item = m_items.rbegin(); item != m_items.rend(); ++item) {
    if (CControlUI* found = (*item)->FindControlAt(point)) return found;
  }
  // With the mouse switched off the container itself lets the point through, but its children
  // above were still asked.
  return m_mouseEnabled ? this : nullptr;
}

void CContainerUI::CollectFocusable(std::vector<CControlUI*>& controls) {
  if (!m_visible) return;
  for (auto& item : m_items) item->CollectFocusable(controls);
}

void CContainerUI::DoPaint(CRenderTarget& target, const RECT& dirty) {
  RECT overlap{};
  if (!m_visible || !IntersectRect(&overlap, &m_pos, &dirty)) return;
  // The container's own background, image and border come first, so children are painted over
  // them.
  CControlUI::DoPaint(target, dirty);
  // Keeps children from drawing outside the container; every push needs the matching pop below.
  target.PushClip(m_pos);
  for (auto& item : m_items) item->DoPaint(target, dirty);
  target.PopClip();
}

void CVerticalLayoutUI::SetPos(const RECT& pos) {
  // Calls the base of all controls, because the container's version would first place the children
  // stacked over each other.
  CControlUI::SetPos(pos);
  PlaceInLine(true);
}

void CHorizontalLayoutUI::SetPos(const RECT& pos) {
  CControlUI::SetPos(pos);
  // Same path as the vertical layout, with left and right as the line's ends.
  PlaceInLine(false);
}
