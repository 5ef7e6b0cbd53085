#include "wizard_screen.h"

#include "toolkit/gdiplus_include.h"

#include <cstdlib>

namespace wizard {
namespace {

constexpr Rgb kBarTrack = {230, 232, 233};
constexpr Rgb kSeparator = {206, 217, 246};
constexpr int kBarLeft = 74;
constexpr int kBarRight = 747;

bool Near(Rgb c, Rgb expected) {
  return std::abs(c.r - expected.r) <= 8 && std::abs(c.g - expected.g) <= 8 && std::abs(c.b - expected.b) <= 8;
}

// A bar's track or its fill.
bool IsBar(Rgb c) { return Near(c, kBarTrack) || IsBlue(c); }

void SendMouse(DWORD flags) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  SendInput(1, &input, sizeof input);
}

}  // namespace

bool IsBlue(Rgb c) { return c.b > 230 && c.r < 110 && c.g < 180; }

bool IsRed(Rgb c) { return c.r > 200 && c.g < 90 && c.b < 90; }

Shot::Shot(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  POINT origin{};
  ClientToScreen(window, &origin);
  m_width = client.right;
  m_height = client.bottom;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = m_width;
  info.bmiHeader.biHeight = -m_height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap != nullptr) {
    HGDIOBJ previous = SelectObject(memory, bitmap);
    if (BitBlt(memory, 0, 0, m_width, m_height, screen, origin.x, origin.y, SRCCOPY | CAPTUREBLT)) {
      const auto* first = static_cast<const uint32_t*>(bits);
      m_pixels.assign(first, first + static_cast<size_t>(m_width) * m_height);
    }
    SelectObject(memory, previous);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

Rgb Shot::At(POINT client) const {
  if (client.x < 0 || client.y < 0 || client.x >= m_width || client.y >= m_height || m_pixels.empty()) return {};
  const uint32_t pixel = m_pixels[static_cast<size_t>(client.y) * m_width + client.x];
  return {static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
          static_cast<int>(pixel & 0xFF)};
}

int Shot::Count(RECT area, bool (*test)(Rgb)) const {
  int count = 0;
  for (LONG y = area.top; y < area.bottom; ++y) {
    for (LONG x = area.left; x < area.right; ++x) count += test(At({x, y}));
  }
  return count;
}

bool Shot::SavePng(const std::wstring& path) const {
  static const bool started = [] {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  }();
  if (!started || m_pixels.empty()) return false;
  // The PNG encoder of GDI+.
  CLSID png{};
  CLSIDFromString(L"{557CF406-1A04-11D3-9A73-0000F81EF32E}", &png);
  Gdiplus::Bitmap bitmap(m_width, m_height, m_width * 4, PixelFormat32bppRGB,
                         reinterpret_cast<BYTE*>(const_cast<uint32_t*>(m_pixels.data())));
  return bitmap.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
}

int ShownPage(const Shot& shot) {
  // The failure page's red cause line, the finish button, the drive button, the separator of the
  // quick page, the two bars of the installing page, the check bar.
  if (shot.Count({100, 293, 720, 313}, IsRed) > 10) return 5;
  if (IsBlue(shot.At({300, 452}))) return 4;
  if (IsBlue(shot.At({700, 318}))) return 2;
  if (Near(shot.At({400, 293}), kSeparator)) return 1;
  if (IsBar(shot.At({740, 425})) && IsBar(shot.At({740, 475}))) return 3;
  if (IsBar(shot.At({740, 440}))) return 0;
  return -1;
}

int OverallBarFill(const Shot& shot) { return shot.Count({kBarLeft, 425, kBarRight, 426}, IsBlue); }

bool InstallButtonEnabled(const Shot& shot) { return IsBlue(shot.At({690, 495})); }

// The lower right corner of a box's square: blue when ticked, white when not.
bool Ticked(const Shot& shot, POINT box) { return IsBlue(shot.At({box.x + 5, box.y + 5})); }

bool OneRobotTipShown(const Shot& shot) { return shot.Count({400, 211, 700, 233}, IsRed) > 10; }

HWND ShownMessageBox() {
  HWND box = FindWindowW(L"SMART_MESSAGE_BOX", nullptr);
  return box != nullptr && IsWindowVisible(box) ? box : nullptr;
}

void Click(HWND window, POINT at, int clicks) {
  POINT screen = at;
  ClientToScreen(window, &screen);
  SetCursorPos(screen.x, screen.y);
  Sleep(100);
  for (int i = 0; i < clicks; ++i) {
    SendMouse(MOUSEEVENTF_LEFTDOWN);
    SendMouse(MOUSEEVENTF_LEFTUP);
  }
  Sleep(400);
}

void Press(WORD key) {
  INPUT inputs[2]{};
  for (INPUT& input : inputs) {
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
  }
  inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, inputs, sizeof inputs[0]);
  Sleep(250);
}

}  // namespace wizard
