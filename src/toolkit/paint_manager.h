// The paint manager of one skinned window: its control tree, fonts, images, DPI, timers,
// notifications, painting and input. The process-wide part holds the module instance, the skin
// archive and the message loop.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "toolkit/accessible.h"
#include "toolkit/font_table.h"
#include "toolkit/notify.h"
#include "toolkit/render_target.h"
#include "toolkit/skin_image.h"

class CControlUI;
class CSkinArchive;
class CTooltip;

class CPaintManagerUI {
 public:
  CPaintManagerUI();
  ~CPaintManagerUI();
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

  // --- Process-wide ---
  static void SetInstance(HINSTANCE instance);
  // The module windows are registered for; the program's module when none was set.
  static HINSTANCE GetInstance();
  // The folder of the module's file, with a trailing backslash; "" when it cannot be read.
  static std::wstring GetInstancePath();
  // Uses a copy of a ZIP archive (no password) as the skin; false when it is not readable.
  static bool SetResourceZip(const void* data, size_t size);
  // Uses a folder as the skin instead (tools for skin authors); false when it does not exist.
  static bool SetResourcePath(const std::wstring& folder);
  static const CSkinArchive& GetResource();
  // Runs the message loop until WM_QUIT: each message goes through TranslateMessage, then the
  // system's translation and dispatch. An exception thrown while one message is handled is
  // caught and the loop goes on.
  static void MessageLoop();
  // Lets the message filters and accelerators of the window the message is for (or of its
  // parent windows) see it first; true when one of them consumed it.
  static bool TranslateMessage(const MSG* msg);
  // Where the skin's texts by key come from (the program's language table); without one a key
  // stands for itself.
  using TextSource = std::wstring (*)(const std::wstring& key);
  static void SetTextSource(TextSource source);
  static std::wstring GetSkinText(const std::wstring& key);
  // The DPI of the main monitor (96 when it cannot be read).
  static int GetMainMonitorDPI();
  // Declares the process DPI aware: 0 unaware, 1 system aware, 2 per-monitor aware. False when
  // the system refused (it was declared already, or the call does not exist).
  static bool SetDPIAwareness(int awareness);

  // --- The window ---
  // Ties the manager to its window (null: renders off screen only).
  void Init(HWND hWnd);
  HWND GetPaintWindow() const { return m_hWnd; }

  // Takes ownership of the root control and attaches the tree; the old tree is destroyed.
  void AttachDialog(CControlUI* root);
  CControlUI* GetRoot() const { return m_root.get(); }
  // The control with this name; null when there is none. Lays the window out first if it
  // changed since it was last painted, so the control's position is current.
  CControlUI* FindControl(const std::wstring& name);
  // The deepest shown control at a point of the window that takes the mouse; null if none.
  // Lays the window out first if it changed since it was last painted.
  CControlUI* FindControl(POINT point);

  // Window description attributes, as the skin gives them (96 DPI) and as scaled for the DPI.
  void SetInitSize(int cx, int cy) { m_initSize = SIZE{cx, cy}; }
  SIZE GetInitSize() const;
  void SetMinInfo(int cx, int cy) { m_minInfo = SIZE{cx, cy}; }
  SIZE GetMinInfo() const;
  void SetMaxInfo(int cx, int cy) { m_maxInfo = SIZE{cx, cy}; }
  SIZE GetMaxInfo() const;
  // The caption: left, top and right are distances from those edges, bottom is its height.
  void SetCaptionRect(const RECT& rect) { m_caption = rect; }
  RECT GetCaptionRect() const;
  // Widths of the resize borders; all 0 for a window that is not resized.
  void SetSizeBox(const RECT& rect) { m_sizeBox = rect; }
  RECT GetSizeBox() const;
  // Corner ellipse of a window clipped to a rounded region (not for layered windows).
  void SetRoundCorner(int cx, int cy) { m_roundCorner = SIZE{cx, cy}; }
  SIZE GetRoundCorner() const;
  // Per-pixel transparency: the window is layered and pushed with UpdateLayeredWindow.
  void SetLayered(bool layered) { m_layered = layered; }
  bool IsLayered() const { return m_layered; }

  // How a screen reader meets the window: the key of its name ("" for its title) and its role.
  void SetAccessibleNameKey(const std::wstring& key) { m_accNameKey = key; }
  const std::wstring& GetAccessibleNameKey() const { return m_accNameKey; }
  void SetAccessibleRole(WindowAccessRole role) { m_accRole = role; }
  WindowAccessRole GetAccessibleRole() const { return m_accRole; }
  // What the window's accessible objects reach the manager through; it reads null once the
  // manager is gone, so an object a reader still holds answers that it is disconnected.
  const std::shared_ptr<CPaintManagerUI*>& GetAccessibleLink() const { return m_accLink; }

  // Fonts and images of the skin.
  CFontTable& GetFontTable() { return m_fonts; }
  // The font of an index at the current DPI; never null.
  Gdiplus::Font* GetFont(int index);
  // The image named from the skin's root; null when missing.
  const CSkinImage* GetImage(const std::wstring& name);

  // DPI: the window's, used to scale skin lengths, fonts and images.
  void SetDPI(int dpi);
  int GetDPI() const { return m_dpi; }
  int ScaleValue(int value) const { return MulDiv(value, m_dpi, USER_DEFAULT_SCREEN_DPI); }
  // Drops what was made for the old DPI (fonts) and lays the window out again.
  void ResetDPIAssets();

  // Timers of controls, delivered to CControlUI::OnTimer; false without a window.
  bool SetTimer(CControlUI* control, UINT id, UINT elapseMs);
  void KillTimer(CControlUI* control, UINT id);

  // Notifications.
  void AddNotifier(INotifyUI* notifier);
  void RemoveNotifier(INotifyUI* notifier);
  // Tells every notifier, at once, in the order they were added.
  void SendNotify(CControlUI* control, const wchar_t* type, WPARAM wParam = 0, LPARAM lParam = 0);
  void AddPreMessageFilter(IMessageFilterUI* filter);
  void RemovePreMessageFilter(IMessageFilterUI* filter);
  void AddTranslateAccelerator(ITranslateAccelerator* accelerator);
  void RemoveTranslateAccelerator(ITranslateAccelerator* accelerator);

  // Painting: only dirty rectangles are painted again; a layout change repaints everything.
  void Invalidate(const RECT& rect);
  void NeedUpdate();
  // Lays the tree out at the window's size (or the scaled initial size without a window) and
  // paints all of it into target; false when the target cannot be made. With an area, into a
  // target already rendered at this size, only that area is painted again (as a window repaints
  // a dirty rectangle).
  bool RenderOffscreen(CRenderTarget& target, const RECT* area = nullptr);

  // Keyboard focus among the activatable controls; the mark shows when it came from the keyboard.
  void SetFocus(CControlUI* control, bool showMark = false);
  CControlUI* GetFocus() const { return m_focus; }
  // Moves the focus to the next (or previous) enabled shown control, wrapping; false if none.
  bool MoveFocus(bool backward);

  // The window's messages the manager handles (painting, mouse, keyboard, timers); returns
  // true with result set when it handled the message.
  bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result);

  // Forgets a control that goes away or is hidden (hot, pushed, focus, timers, tooltip).
  void ReapObjects(CControlUI* control, bool destroyed = true);

 private:
  struct Timer {
    CControlUI* control;
    UINT id;
    UINT_PTR windowId;
  };

  SIZE ClientSize() const;
  void UpdateLayout();
  void PaintArea(CRenderTarget& target, const RECT& area);
  void PresentLayered();
  void OnMouseMove(POINT point);
  void OnMouseLeave();
  void SetHotControl(CControlUI* control);

  HWND m_hWnd = nullptr;
  std::unique_ptr<CControlUI> m_root;
  CFontTable m_fonts;
  CImageCache m_images;
  CRenderTarget m_target;
  int m_dpi = USER_DEFAULT_SCREEN_DPI;

  SIZE m_initSize{};
  SIZE m_minInfo{};
  SIZE m_maxInfo{};
  RECT m_caption{};
  RECT m_sizeBox{};
  SIZE m_roundCorner{};
  bool m_layered = false;

  bool m_needLayout = true;
  RECT m_dirty{};
  bool m_repaintPosted = false;
  bool m_trackingMouse = false;

  CControlUI* m_hot = nullptr;
  CControlUI* m_pushed = nullptr;
  CControlUI* m_focus = nullptr;
  bool m_focusMark = false;

  std::vector<Timer> m_timers;
  UINT_PTR m_nextTimerId;
  std::vector<INotifyUI*> m_notifiers;
  std::vector<IMessageFilterUI*> m_preFilters;
  std::vector<ITranslateAccelerator*> m_accelerators;
  std::unique_ptr<CTooltip> m_tooltip;

  std::wstring m_accNameKey;
  WindowAccessRole m_accRole = WindowAccessRole::kWindow;
  std::shared_ptr<CPaintManagerUI*> m_accLink;
};
