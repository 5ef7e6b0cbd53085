// The paint manager of one skinned window: tree, resources, DPI, timers, notifications, painting.
#include "toolkit/paint_manager.h"

#include <algorithm>

#include "toolkit/gdiplus_include.h"

#include "toolkit/container.h"
#include "toolkit/paint_helpers.h"
#include "toolkit/paint_manager_internal.h"
#include "toolkit/skin_archive.h"
#include "toolkit/tooltip.h"

namespace {

// Window timer identifiers of control timers start here, clear of the small numbers windows use
// for their own timers.
constexpr UINT_PTR kFirstControlTimerId = 0x1000;
// Width of the keyboard focus mark at 96 DPI.
constexpr int kFocusMarkWidth = 1;

HINSTANCE g_instance = nullptr;
CPaintManagerUI::TextSource g_textSource = nullptr;

CSkinArchive& Archive() {
  static CSkinArchive archive;
  return archive;
}

bool IsWithin(const CControlUI* control, const CControlUI* ancestor) {
  for (const CControlUI* walk = control; walk != nullptr; walk = walk->GetParent()) {
    if (walk == ancestor) return true;
  }
  return false;
}

}  // namespace

UINT RepaintMessage() {
  static const UINT message = RegisterWindowMessageW(L"QorSkinRepaint");
  return message;
}

std::vector<CPaintManagerUI*>& LiveManagers() {
  static std::vector<CPaintManagerUI*> managers;
  return managers;
}

CPaintManagerUI::CPaintManagerUI()
    : m_nextTimerId(kFirstControlTimerId), m_accLink(std::make_shared<CPaintManagerUI*>(this)) {
  SetRectEmpty(&m_dirty);
}

CPaintManagerUI::~CPaintManagerUI() {
  *m_accLink = nullptr;
  auto& managers = LiveManagers();
  managers.erase(std::remove(managers.begin(), managers.end(), this), managers.end());
  for (const Timer& timer : m_timers) {
    if (m_hWnd != nullptr) ::KillTimer(m_hWnd, timer.windowId);
  }
  m_timers.clear();
  m_hot = m_pushed = m_focus = nullptr;
  // Controls reap themselves from the manager as the tree goes; the manager must still be whole.
  m_root.reset();
}

void CPaintManagerUI::SetInstance(HINSTANCE instance) { g_instance = instance; }

HINSTANCE CPaintManagerUI::GetInstance() { return g_instance != nullptr ? g_instance : GetModuleHandleW(nullptr); }

std::wstring CPaintManagerUI::GetInstancePath() {
  wchar_t path[MAX_PATH * 2] = {};
  const DWORD length = GetModuleFileNameW(GetInstance(), path, static_cast<DWORD>(std::size(path)));
  if (length == 0 || length >= std::size(path)) return {};
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

bool CPaintManagerUI::SetResourceZip(const void* data, size_t size) { return Archive().OpenZip(data, size); }

bool CPaintManagerUI::SetResourcePath(const std::wstring& folder) { return Archive().OpenFolder(folder); }

const CSkinArchive& CPaintManagerUI::GetResource() { return Archive(); }

void CPaintManagerUI::SetTextSource(TextSource source) { g_textSource = source; }

std::wstring CPaintManagerUI::GetSkinText(const std::wstring& key) {
  return g_textSource != nullptr ? g_textSource(key) : key;
}

void CPaintManagerUI::Init(HWND hWnd) {
  auto& managers = LiveManagers();
  managers.erase(std::remove(managers.begin(), managers.end(), this), managers.end());
  m_tooltip.reset();
  m_hWnd = hWnd;
  if (hWnd == nullptr) {
    // The window is gone: its timers went with it.
    m_timers.clear();
    return;
  }
  managers.push_back(this);
  m_tooltip = std::make_unique<CTooltip>(hWnd);
}

void CPaintManagerUI::AttachDialog(CControlUI* root) {
  m_hot = m_pushed = m_focus = nullptr;
  m_root.reset(root);
  if (root == nullptr) return;
  root->SetManager(this, nullptr);
  root->DoInit();
  NeedUpdate();
}

CControlUI* CPaintManagerUI::FindControl(const std::wstring& name) {
  UpdateLayout();
  return m_root != nullptr && !name.empty() ? m_root->FindControl(name) : nullptr;
}

CControlUI* CPaintManagerUI::FindControl(POINT point) {
  UpdateLayout();
  return m_root != nullptr ? m_root->FindControlAt(point) : nullptr;
}

SIZE CPaintManagerUI::GetInitSize() const { return SIZE{ScaleValue(m_initSize.cx), ScaleValue(m_initSize.cy)}; }
SIZE CPaintManagerUI::GetMinInfo() const { return SIZE{ScaleValue(m_minInfo.cx), ScaleValue(m_minInfo.cy)}; }
SIZE CPaintManagerUI::GetMaxInfo() const { return SIZE{ScaleValue(m_maxInfo.cx), ScaleValue(m_maxInfo.cy)}; }
SIZE CPaintManagerUI::GetRoundCorner() const {
  return SIZE{ScaleValue(m_roundCorner.cx), ScaleValue(m_roundCorner.cy)};
}

RECT CPaintManagerUI::GetCaptionRect() const {
  return RECT{ScaleValue(m_caption.left), ScaleValue(m_caption.top), ScaleValue(m_caption.right),
              ScaleValue(m_caption.bottom)};
}

RECT CPaintManagerUI::GetSizeBox() const {
  return RECT{ScaleValue(m_sizeBox.left), ScaleValue(m_sizeBox.top), ScaleValue(m_sizeBox.right),
              ScaleValue(m_sizeBox.bottom)};
}

Gdiplus::Font* CPaintManagerUI::GetFont(int index) { return m_fonts.Get(index, m_dpi); }

const CSkinImage* CPaintManagerUI::GetImage(const std::wstring& name) { return m_images.Get(Archive(), name); }

void CPaintManagerUI::SetDPI(int dpi) {
  if (dpi <= 0 || dpi == m_dpi) return;
  m_dpi = dpi;
  ResetDPIAssets();
  // A window sized by its skin takes the skin's size at the new DPI.
  const SIZE size = GetInitSize();
  if (m_hWnd != nullptr && size.cx > 0 && size.cy > 0) {
    SetWindowPos(m_hWnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void CPaintManagerUI::ResetDPIAssets() {
  m_fonts.ResetCache();
  NeedUpdate();
}

bool CPaintManagerUI::SetTimer(CControlUI* control, UINT id, UINT elapseMs) {
  if (m_hWnd == nullptr || control == nullptr) return false;
  auto existing = std::find_if(m_timers.begin(), m_timers.end(),
                               [&](const Timer& timer) { return timer.control == control && timer.id == id; });
  const UINT_PTR windowId = existing != m_timers.end() ? existing->windowId : m_nextTimerId++;
  if (::SetTimer(m_hWnd, windowId, elapseMs, nullptr) == 0) return false;
  if (existing == m_timers.end()) m_timers.push_back(Timer{control, id, windowId});
  return true;
}

void CPaintManagerUI::KillTimer(CControlUI* control, UINT id) {
  auto existing = std::find_if(m_timers.begin(), m_timers.end(),
                               [&](const Timer& timer) { return timer.control == control && timer.id == id; });
  if (existing == m_timers.end()) return;
  if (m_hWnd != nullptr) ::KillTimer(m_hWnd, existing->windowId);
  m_timers.erase(existing);
}

void CPaintManagerUI::AddNotifier(INotifyUI* notifier) {
  if (std::find(m_notifiers.begin(), m_notifiers.end(), notifier) == m_notifiers.end()) m_notifiers.push_back(notifier);
}

void CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) {
  m_notifiers.erase(std::remove(m_notifiers.begin(), m_notifiers.end(), notifier), m_notifiers.end());
}

void CPaintManagerUI::SendNotify(CControlUI* control, const wchar_t* type, WPARAM wParam, LPARAM lParam) {
  TNotifyUI msg;
  msg.sType = type;
  msg.pSender = control;
  msg.wParam = wParam;
  msg.lParam = lParam;
  // A notifier may add or remove notifiers while it is told.
  const std::vector<INotifyUI*> notifiers = m_notifiers;
  for (INotifyUI* notifier : notifiers) notifier->Notify(msg);
}

void CPaintManagerUI::AddPreMessageFilter(IMessageFilterUI* filter) {
  if (std::find(m_preFilters.begin(), m_preFilters.end(), filter) == m_preFilters.end()) m_preFilters.push_back(filter);
}

void CPaintManagerUI::RemovePreMessageFilter(IMessageFilterUI* filter) {
  m_preFilters.erase(std::remove(m_preFilters.begin(), m_preFilters.end(), filter), m_preFilters.end());
}

void CPaintManagerUI::AddTranslateAccelerator(ITranslateAccelerator* accelerator) {
  if (std::find(m_accelerators.begin(), m_accelerators.end(), accelerator) == m_accelerators.end()) {
    m_accelerators.push_back(accelerator);
  }
}

void CPaintManagerUI::RemoveTranslateAccelerator(ITranslateAccelerator* accelerator) {
  m_accelerators.erase(std::remove(m_accelerators.begin(), m_accelerators.end(), accelerator), m_accelerators.end());
}

void CPaintManagerUI::Invalidate(const RECT& rect) {
  if (IsRectEmpty(&rect)) return;
  UnionRect(&m_dirty, &m_dirty, &rect);
  if (m_hWnd == nullptr) return;
  if (!m_layered) {
    ::InvalidateRect(m_hWnd, &rect, FALSE);
  } else if (!m_repaintPosted) {
    m_repaintPosted = ::PostMessageW(m_hWnd, RepaintMessage(), 0, 0) != FALSE;
  }
}

void CPaintManagerUI::NeedUpdate() {
  m_needLayout = true;
  const SIZE size = ClientSize();
  Invalidate(RECT{0, 0, size.cx, size.cy});
}

SIZE CPaintManagerUI::ClientSize() const {
  if (m_hWnd == nullptr) return GetInitSize();
  RECT client{};
  GetClientRect(m_hWnd, &client);
  return SIZE{client.right, client.bottom};
}

void CPaintManagerUI::UpdateLayout() {
  if (!m_needLayout || m_root == nullptr) return;
  m_needLayout = false;
  const SIZE size = ClientSize();
  m_root->SetPos(RECT{0, 0, size.cx, size.cy});
}

void CPaintManagerUI::PaintArea(CRenderTarget& target, const RECT& area) {
  Gdiplus::Graphics* graphics = target.GetGraphics();
  if (graphics == nullptr) return;
  target.Clear(area);
  target.ResetClip(area);
  if (m_root != nullptr) m_root->DoPaint(target, area);
  if (m_focus != nullptr && m_focusMark && m_focus->IsShown()) {
    DrawFocusMark(*graphics, m_focus->GetPos(), ScaleValue(kFocusMarkWidth));
  }
  graphics->Flush(Gdiplus::FlushIntentionSync);
  target.ResetClip(RECT{0, 0, target.Width(), target.Height()});
}

bool CPaintManagerUI::RenderOffscreen(CRenderTarget& target, const RECT* area) {
  const SIZE size = ClientSize();
  if (area != nullptr && target.Width() == size.cx && target.Height() == size.cy) {
    UpdateLayout();
    PaintArea(target, *area);
    return true;
  }
  if (!target.Resize(size.cx, size.cy)) return false;
  m_needLayout = true;
  UpdateLayout();
  PaintArea(target, RECT{0, 0, size.cx, size.cy});
  return true;
}

void CPaintManagerUI::PresentLayered() {
  m_repaintPosted = false;
  if (m_hWnd == nullptr) return;
  const SIZE size = ClientSize();
  if (size.cx <= 0 || size.cy <= 0) return;
  if (size.cx != m_target.Width() || size.cy != m_target.Height()) {
    m_needLayout = true;
    m_dirty = RECT{0, 0, size.cx, size.cy};
  }
  if (!m_target.Resize(size.cx, size.cy)) return;
  UpdateLayout();
  RECT dirty{};
  const RECT surfaceRect{0, 0, size.cx, size.cy};
  IntersectRect(&dirty, &m_dirty, &surfaceRect);
  SetRectEmpty(&m_dirty);
  if (IsRectEmpty(&dirty)) return;
  PaintArea(m_target, dirty);
  // Naming the dirty part lets the system copy less (about a quarter less time under Wine for a
  // button of an 820 x 568 window); the whole surface is still handed over.
  POINT source{0, 0};
  SIZE surface{size.cx, size.cy};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  UPDATELAYEREDWINDOWINFO info{};
  info.cbSize = sizeof info;
  info.hdcSrc = m_target.GetDC();
  info.pptSrc = &source;
  info.psize = &surface;
  info.pblend = &blend;
  info.dwFlags = ULW_ALPHA;
  info.prcDirty = &dirty;
  if (!UpdateLayeredWindowIndirect(m_hWnd, &info)) {
    UpdateLayeredWindow(m_hWnd, nullptr, nullptr, &surface, m_target.GetDC(), &source, 0, &blend, ULW_ALPHA);
  }
}

void CPaintManagerUI::SetFocus(CControlUI* control, bool showMark) {
  if (control == m_focus && showMark == m_focusMark) return;
  if (m_focus != nullptr) Invalidate(m_focus->GetPos());
  const bool moved = control != m_focus;
  m_focus = control;
  m_focusMark = showMark && control != nullptr;
  if (m_focus != nullptr) Invalidate(m_focus->GetPos());
  if (moved) RaiseAccessibleEvent(m_focus, EVENT_OBJECT_FOCUS);
}

bool CPaintManagerUI::MoveFocus(bool backward) {
  if (m_root == nullptr) return false;
  std::vector<CControlUI*> focusable;
  m_root->CollectFocusable(focusable);
  if (focusable.empty()) return false;
  const auto current = std::find(focusable.begin(), focusable.end(), m_focus);
  const int count = static_cast<int>(focusable.size());
  int index = 0;
  if (current != focusable.end()) {
    index = static_cast<int>(current - focusable.begin()) + (backward ? count - 1 : 1);
  } else if (backward) {
    index = count - 1;
  }
  SetFocus(focusable[index % count], true);
  return true;
}

void CPaintManagerUI::ReapObjects(CControlUI* control, bool destroyed) {
  auto affected = [&](CControlUI* held) {
    return held != nullptr && (destroyed ? held == control : IsWithin(held, control));
  };
  if (affected(m_hot)) {
    if (!destroyed) m_hot->SetHot(false);
    m_hot = nullptr;
    if (m_tooltip != nullptr) m_tooltip->Hide();
  }
  if (affected(m_pushed)) {
    if (!destroyed) m_pushed->SetPushed(false);
    m_pushed = nullptr;
    if (m_hWnd != nullptr && GetCapture() == m_hWnd) ReleaseCapture();
  }
  if (affected(m_focus)) {
    if (m_focusMark) Invalidate(m_focus->GetPos());
    m_focus = nullptr;
  }
  if (destroyed) {
    for (auto timer = m_timers.begin(); timer != m_timers.end();) {
      if (timer->control != control) {
        ++timer;
        continue;
      }
      if (m_hWnd != nullptr) ::KillTimer(m_hWnd, timer->windowId);
      timer = m_timers.erase(timer);
    }
  }
}
