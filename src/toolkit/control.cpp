// The base of every skinned control.
#include "toolkit/control.h"

#include <atomic>

#include "toolkit/gdiplus_include.h"

#include "toolkit/accessible.h"
#include "toolkit/attribute_values.h"
#include "toolkit/container.h"
#include "toolkit/paint_helpers.h"
#include "toolkit/paint_manager.h"

namespace {

// Controls are numbered in the process, so a number a reader holds never names a later control.
LONG NextAccessibleId() {
  static std::atomic<LONG> next{1};
  // The atomic increment returns the old value, so the first control gets 1 and controls made on
  // different threads get different numbers.
  return next++;
}

}  // namespace

CControlUI::CControlUI() : m_accessibleId(NextAccessibleId()) {}

CControlUI::~CControlUI() {
  // The manager is told while the address is still valid, so it must outlive the controls attached
  // to it. Controls without a manager, such as combo items, skip this.
  if (m_manager != nullptr) m_manager->ReapObjects(this);
}

void CControlUI::SetManager(CPaintManagerUI* manager, CContainerUI* parent) {
  m_manager = manager;
  m_parent = parent;
}

void CControlUI::SetFixedWidth(int cx) {
  // Negative sizes are ignored, and an unchanged size asks for no update. Zero is accepted and
  // means no fixed size to the containers.
  if (cx < 0 || cx == m_fixedSize.cx) return;
  m_fixedSize.cx = cx;
  NeedUpdate();
}

void CControlUI::SetFixedHeight(int cy) {
  if (cy < 0 || cy == m_fixedSize.cy) return;
  m_fixedSize.cy = cy;
  NeedUpdate();
}

void CControlUI::SetPadding(const RECT& padding) {
  m_padding = padding;
  NeedUpdate();
}

// Just stores the rectangle, in window pixels; containers override this to place their children as
// well.
void CControlUI::SetPos(const RECT& pos) { m_pos = pos; }

void CControlUI::SetBkColor(DWORD argb) {
  // Setting the same colour again costs no repaint.
  if (argb == m_bkColor) return;
  m_bkColor = argb;
  Invalidate();
}

void CControlUI::SetBorderColor(DWORD argb) {
  if (argb == m_borderColor) return;
  m_borderColor = argb;
  Invalidate();
}

void CControlUI::SetBkImage(const std::wstring& image) {
  if (image == m_bkImage) return;
  m_bkImage = image;
  Invalidate();
}

void CControlUI::SetText(const std::wstring& text) {
  if (text == m_text) return;
  // The text is stored before the event, so whoever reacts to it reads the new one. The "text"
  // attribute stores without a repaint or an event.
  m_text = text;
  Invalidate();
  RaiseTextChange(this);
}

void CControlUI::SetToolTip(const std::wstring& text) { m_toolTip = TooltipText(text); }

bool CControlUI::IsShown() const {
  // A control's own flag is not enough: one hidden ancestor hides everything below it.
  for (const CControlUI* control = this; control != nullptr; control = control->m_parent) {
    if (!control->m_visible) return false;
  }
  return true;
}

void CControlUI::SetVisible(bool visible) {
  if (visible == m_visible) return;
  // The hide event goes out before the flag changes and the show event after it, so the control's
  // own flag says visible during both.
  if (!visible) RaiseVisibilityChange(this, false);
  m_visible = visible;
  if (!visible && m_manager != nullptr) m_manager->ReapObjects(this, false);
  // Layouts skip hidden children, so the siblings may have to move, not just be repainted.
  NeedUpdate();
  if (visible) RaiseVisibilityChange(this, true);
}

void CControlUI::SetEnabled(bool enabled) {
  if (enabled == m_enabled) return;
  m_enabled = enabled;
  // Otherwise the control could still look hot or pushed when it is enabled again.
  if (!enabled) m_hot = m_pushed = false;
  Invalidate();
  RaiseAccessibleEvent(this, EVENT_OBJECT_STATECHANGE);
}

// The last stop for attributes: derived classes try their own names first and hand the rest on.
// False means an unknown name or a value that does not parse, and the field then keeps its old
// value. Values are stored without a repaint or layout request.
bool CControlUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"name") {
    m_name = value;
  } else if (name == L"text") {
    m_text = value;
  } else if (name == L"tooltip") {
    SetToolTip(value);
  } else if (name == L"userdata") {
    m_userData = value;
  } else if (name == L"accname") {
    m_accNameKey = value;
  } else if (name == L"bkimage") {
    m_bkImage = value;
  } else if (name == L"width" || name == L"height" || name == L"minwidth" || name == L"minheight" ||
             name == L"bordersize") {
    const auto number = ParseInt(value);
    // Zero is allowed; for a width or height it removes the fixed size.
    if (!number || *number < 0) return false;
    if (name == L"width")
      m_fixedSize.cx = *number;
    else if (name == L"height")
      m_fixedSize.cy = *number;
    else if (name == L"minwidth")
      m_minSize.cx = *number;
    else if (name == L"minheight")
      m_minSize.cy = *number;
    else
      m_borderSize = *number;
  } else if (name == L"padding" || name == L"pos" || name == L"imagedest") {
    const auto rect = ParseRect(value);
    if (!rect) return false;
    if (name == L"padding") {
      m_padding = *rect;
    } else if (name == L"pos") {
      m_floatPos = *rect;
    } else {
      m_imageDest = *rect;
      // A separate flag is needed because a rectangle of zeros is also a valid value.
      m_hasImageDest = true;
    }
  } else if (name == L"borderround") {
    const auto size = ParseSize(value);
    if (!size) return false;
    m_borderRound = *size;
  } else if (name == L"bkcolor" || name == L"bordercolor") {
    const auto color = ParseColor(value);
    if (!color) return false;
    (name == L"bkcolor" ? m_bkColor : m_borderColor) = *color;
  } else if (name == L"float" || name == L"visible" || name == L"enabled" || name == L"mouse") {
    const auto flag = ParseBool(value);
    if (!flag) return false;
    if (name == L"float")
      m_float = *flag;
    else if (name == L"visible")
      m_visible = *flag;
    else if (name == L"enabled")
      m_enabled = *flag;
    else
      m_mouseEnabled = *flag;
  } else if (name == L"cursor") {
    // Compared with case, unlike the switches, which ParseBool reads in any case.
    if (value != L"hand" && value != L"arrow") return false;
    m_handCursor = value == L"hand";
  } else {
    return false;
  }
  return true;
}

// The common test for the overrides, which call it first and stop when it is false; it does
// nothing else.
bool CControlUI::Activate() { return m_enabled && IsShown(); }

void CControlUI::SetHot(bool hot) {
  // Repeated calls with the same state cause no repaint.
  if (hot == m_hot) return;
  m_hot = hot;
  // Only controls that can be clicked look different while hot.
  if (IsActivatable()) Invalidate();
}

void CControlUI::SetPushed(bool pushed) {
  if (pushed == m_pushed) return;
  m_pushed = pushed;
  Invalidate();
}

void CControlUI::OnTimer(UINT) {}

// Names must match exactly, including case.
CControlUI* CControlUI::FindControl(const std::wstring& name) { return name == m_name ? this : nullptr; }

CControlUI* CControlUI::FindControlAt(POINT point) {
  // PtInRect leaves out the right and bottom edges, so controls placed side by side do not both
  // claim a point.
  if (!m_visible || !m_mouseEnabled || !PtInRect(&m_pos, point)) return nullptr;
  return this;
}

void CControlUI::CollectFocusable(std::vector<CControlUI*>& controls) {
  // Tests this control's own visibility; hidden parents are dealt with by the container, which
  // does not ask its children then.
  if (m_visible && m_enabled && IsActivatable()) controls.push_back(this);
}

void CControlUI::DoPaint(CRenderTarget& target, const RECT& dirty) {
  RECT overlap{};
  // IntersectRect also fails for an empty rectangle, so a control without area is not painted.
  if (!m_visible || !IntersectRect(&overlap, &m_pos, &dirty)) return;
  // Painted from back to front: the status image covers the background image, and text and border
  // stay on top.
  PaintBkColor(target);
  PaintBkImage(target);
  PaintStatusImage(target);
  PaintText(target);
  PaintBorder(target);
}

void CControlUI::PaintBkColor(CRenderTarget& target) {
  // Corner sizes are kept at 96 DPI and scaled at each paint.
  FillBox(*target.GetGraphics(), m_pos, m_bkColor, SIZE{Scale(m_borderRound.cx), Scale(m_borderRound.cy)});
}

void CControlUI::PaintBkImage(CRenderTarget& target) {
  if (m_bkImage.empty() || m_manager == nullptr) return;
  // An image the manager cannot supply is skipped, and the rest of the control is still painted.
  if (const CSkinImage* image = m_manager->GetImage(m_bkImage)) image->Draw(target, m_pos);
}

void CControlUI::PaintBorder(CRenderTarget& target) {
  if (m_borderSize <= 0) return;
  DrawBox(*target.GetGraphics(), m_pos, m_borderColor, Scale(m_borderSize),
          SIZE{Scale(m_borderRound.cx), Scale(m_borderRound.cy)});
}

// The result tells the caller whether an image was found, which lets CButtonUI fall back to
// another one.
bool CControlUI::DrawImage(CRenderTarget& target, const std::wstring& name, size_t frame) {
  if (name.empty() || m_manager == nullptr) return false;
  const CSkinImage* image = m_manager->GetImage(name);
  if (image == nullptr) return false;
  RECT dest = m_pos;
  if (m_hasImageDest) {
    const RECT offset = ScaleRect(m_imageDest);
    // All four values count from the control's top left: "4,4,20,20" on a control at 100,50 gives
    // 104,54,120,70 when unscaled.
    dest = RECT{m_pos.left + offset.left, m_pos.top + offset.top, m_pos.left + offset.right, m_pos.top + offset.bottom};
  }
  image->Draw(target, dest, frame);
  return true;
}

// Without a manager no scale is known and the value is returned unchanged.
int CControlUI::Scale(int value) const { return m_manager != nullptr ? m_manager->ScaleValue(value) : value; }

RECT CControlUI::ScaleRect(const RECT& rect) const {
  return RECT{Scale(rect.left), Scale(rect.top), Scale(rect.right), Scale(rect.bottom)};
}

void CControlUI::Invalidate() {
  // Tests the control's own flag, not its parents', and does nothing before a manager is attached.
  if (m_manager != nullptr && m_visible) m_manager->Invalidate(m_pos);
}

void CControlUI::NeedUpdate() {
  // Before a manager is attached there is no layout to refresh, so setters can be called while the
  // tree is being built.
  if (m_manager != nullptr) m_manager->NeedUpdate();
}
