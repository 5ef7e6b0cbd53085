// The base of every skinned control: geometry, look, state, attributes from the skin and painting.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class CRenderTarget;
class CPaintManagerUI;
class CContainerUI;

class CControlUI {
 public:
  CControlUI();
  virtual ~CControlUI();
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  // The element name the skin uses for this kind of control.
  virtual const wchar_t* GetClass() const { return L"Control"; }

  const std::wstring& GetName() const { return m_name; }
  void SetName(const std::wstring& name) { m_name = name; }
  CPaintManagerUI* GetManager() const { return m_manager; }
  CContainerUI* GetParent() const { return m_parent; }
  // Attaches the control (and its children) to a window's paint manager and its parent.
  virtual void SetManager(CPaintManagerUI* manager, CContainerUI* parent);
  // Called once the whole tree is attached to a window (starts animations and the like).
  virtual void DoInit() {}

  // Size as the skin gives it, at 96 DPI; 0 means "take what the layout leaves".
  int GetFixedWidth() const { return m_fixedSize.cx; }
  int GetFixedHeight() const { return m_fixedSize.cy; }
  void SetFixedWidth(int cx);
  void SetFixedHeight(int cy);
  int GetMinWidth() const { return m_minSize.cx; }
  int GetMinHeight() const { return m_minSize.cy; }
  // Space kept around the control inside its layout, at 96 DPI.
  const RECT& GetPadding() const { return m_padding; }
  void SetPadding(const RECT& padding);
  // A floating control is placed at its own position relative to its parent, at 96 DPI.
  bool IsFloat() const { return m_float; }
  const RECT& GetFloatPos() const { return m_floatPos; }

  // Where the layout put the control, in window pixels.
  const RECT& GetPos() const { return m_pos; }
  virtual void SetPos(const RECT& pos);

  DWORD GetBkColor() const { return m_bkColor; }
  void SetBkColor(DWORD argb);
  DWORD GetBorderColor() const { return m_borderColor; }
  void SetBorderColor(DWORD argb);
  const std::wstring& GetBkImage() const { return m_bkImage; }
  virtual void SetBkImage(const std::wstring& image);

  virtual std::wstring GetText() const { return m_text; }
  virtual void SetText(const std::wstring& text);
  const std::wstring& GetToolTip() const { return m_toolTip; }
  // Sets the tooltip; "<n>" in it becomes a line break.
  void SetToolTip(const std::wstring& text);
  const std::wstring& GetUserData() const { return m_userData; }
  void SetUserData(const std::wstring& data) { m_userData = data; }
  // The skin's "accname": the key of the name a screen reader gives the control in place of its
  // text (image-only buttons, bars, fields); "" when the skin gives none.
  const std::wstring& GetAccessibleNameKey() const { return m_accNameKey; }
  // The control's number among its window's accessible objects: unique in the process, never 0.
  LONG GetAccessibleId() const { return m_accessibleId; }

  // Own visibility; IsShown also asks every parent (a page not selected hides its controls).
  bool IsVisible() const { return m_visible; }
  bool IsShown() const;
  virtual void SetVisible(bool visible);
  bool IsEnabled() const { return m_enabled; }
  virtual void SetEnabled(bool enabled);
  // A control with the mouse off ignores the mouse: it is never hot, pushed or clicked.
  bool IsMouseEnabled() const { return m_mouseEnabled; }
  void SetMouseEnabled(bool enabled) { m_mouseEnabled = enabled; }
  bool HasHandCursor() const { return m_handCursor; }

  // Applies one attribute of the skin; false for a name this kind does not know or a value
  // that does not parse.
  virtual bool SetAttribute(const std::wstring& name, const std::wstring& value);

  // Whether the control is clicked and takes the keyboard focus (buttons, check boxes, combos).
  virtual bool IsActivatable() const { return false; }
  // A click, from the mouse or the keyboard; false when the control is not enabled.
  virtual bool Activate();

  // Hot (under the mouse) and pushed (mouse held down on it) states, kept by the paint manager.
  bool IsHot() const { return m_hot; }
  bool IsPushed() const { return m_pushed; }
  void SetHot(bool hot);
  void SetPushed(bool pushed);
  // A timer of this control set through the paint manager has fired.
  virtual void OnTimer(UINT id);

  // The control named name in this subtree (this one included); null if none.
  virtual CControlUI* FindControl(const std::wstring& name);
  // The deepest shown control at point that takes the mouse; null if none.
  virtual CControlUI* FindControlAt(POINT point);
  // Appends the shown, enabled, activatable controls of this subtree in tree order.
  virtual void CollectFocusable(std::vector<CControlUI*>& controls);

  // Paints the control where it meets dirty.
  virtual void DoPaint(CRenderTarget& target, const RECT& dirty);

  // Asks for a repaint of the control's rectangle.
  void Invalidate();
  // Asks for a new layout of the window (the control's size or visibility changed).
  void NeedUpdate();

 protected:
  virtual void PaintBkColor(CRenderTarget& target);
  virtual void PaintBkImage(CRenderTarget& target);
  virtual void PaintStatusImage(CRenderTarget&) {}
  virtual void PaintText(CRenderTarget&) {}
  virtual void PaintBorder(CRenderTarget& target);
  // Draws a skin image into the control: over its whole rectangle, or at the "imagedest"
  // rectangle when the skin gives one. False when the image is missing.
  bool DrawImage(CRenderTarget& target, const std::wstring& image, size_t frame = 0);

  // A skin length (96 DPI) in window pixels.
  int Scale(int value) const;
  RECT ScaleRect(const RECT& rect) const;

  CPaintManagerUI* m_manager = nullptr;
  CContainerUI* m_parent = nullptr;
  std::wstring m_name;
  std::wstring m_text;
  RECT m_pos{};
  SIZE m_fixedSize{};
  SIZE m_minSize{};
  RECT m_padding{};
  bool m_float = false;
  RECT m_floatPos{};
  DWORD m_bkColor = 0;
  std::wstring m_bkImage;
  int m_borderSize = 0;
  DWORD m_borderColor = 0;
  SIZE m_borderRound{};
  bool m_hasImageDest = false;
  RECT m_imageDest{};
  std::wstring m_toolTip;
  std::wstring m_userData;
  std::wstring m_accNameKey;
  const LONG m_accessibleId;
  bool m_visible = true;
  bool m_enabled = true;
  bool m_mouseEnabled = true;
  bool m_handCursor = false;
  bool m_hot = false;
  bool m_pushed = false;
};
