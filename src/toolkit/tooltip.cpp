// The tooltip a window shows for the control under the mouse.
#include "toolkit/tooltip.h"

#include <commctrl.h>

namespace {

// Wide enough for the skin's longest tooltip line; lines break only at line breaks below it.
constexpr int kMaxTipWidth = 400;
// The tip sits this far below the mouse pointer, clear of the cursor's image.
constexpr int kTipOffsetY = 20;

TTTOOLINFOW ToolInfo(HWND owner, const wchar_t* text) {
  TTTOOLINFOW info{};
  info.cbSize = sizeof info;
  info.uFlags = TTF_TRACK | TTF_ABSOLUTE;
  info.hwnd = owner;
  info.uId = 1;
  info.lpszText = const_cast<wchar_t*>(text);
  return info;
}

}  // namespace

CTooltip::CTooltip(HWND owner) : m_owner(owner) {}

CTooltip::~CTooltip() {
  if (m_tip != nullptr) DestroyWindow(m_tip);
}

void CTooltip::Show(const std::wstring& text) {
  if (m_tip == nullptr) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    m_tip =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_owner, nullptr, nullptr, nullptr);
    if (m_tip == nullptr) return;
    TTTOOLINFOW info = ToolInfo(m_owner, L"");
    SendMessageW(m_tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    SendMessageW(m_tip, TTM_SETMAXTIPWIDTH, 0, kMaxTipWidth);
  }
  m_text = text;
  TTTOOLINFOW info = ToolInfo(m_owner, m_text.c_str());
  SendMessageW(m_tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
  POINT cursor{};
  GetCursorPos(&cursor);
  SendMessageW(m_tip, TTM_TRACKPOSITION, 0, MAKELPARAM(cursor.x, cursor.y + kTipOffsetY));
  SendMessageW(m_tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&info));
}

void CTooltip::Hide() {
  if (m_tip == nullptr) return;
  TTTOOLINFOW info = ToolInfo(m_owner, L"");
  SendMessageW(m_tip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&info));
}
