// The wizard as a user meets it: what the screen shows over its window, and input through the
// system's input queue (the cursor moved, buttons and keys pressed), at the skin's positions.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace wizard {

// Client positions of the controls on the 820 x 568 window (20 of shadow margin, 43 of title bar).
inline constexpr POINT kTitle = {300, 40};
inline constexpr POINT kClose = {776, 41};
// Page 1.
inline constexpr POINT kQuickBox = {71, 225};
inline constexpr POINT kCustomBox = {71, 330};
inline constexpr POINT kAgreeBox = {70, 506};
inline constexpr POINT kNext = {718, 506};
// Page 2.
inline constexpr POINT kStudioBox = {70, 222};
inline constexpr POINT kAssistBox = {160, 222};
inline constexpr POINT kUnattendBox = {280, 222};
inline constexpr POINT kDriveCombo = {726, 308};
inline constexpr POINT kReturn = {618, 506};
inline constexpr POINT kInstall = {718, 506};
// Pages 4 and 5: the finish and the retry button sit in the same place.
inline constexpr POINT kFinish = {410, 452};
inline constexpr POINT kRetry = kFinish;
// The message box's buttons on its 435 x 207 window.
inline constexpr POINT kBoxOk = {258, 154};
inline constexpr POINT kBoxCancel = {358, 154};

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
};

// The accent blue of buttons, ticked boxes and bar fills.
bool IsBlue(Rgb c);
// The red of warnings.
bool IsRed(Rgb c);

// The screen's pixels over a window's client area at one moment.
class Shot {
 public:
  explicit Shot(HWND window);
  Rgb At(POINT client) const;
  // Pixels in the rectangle [left, right) x [top, bottom) that pass the test.
  int Count(RECT area, bool (*test)(Rgb)) const;
  bool SavePng(const std::wstring& path) const;

 private:
  int m_width = 0;
  int m_height = 0;
  std::vector<uint32_t> m_pixels;
};

// The wizard page on the screen (0 check, 1 quick, 2 custom, 3 installing, 4 finished, 5 failed);
// -1 when none can be told.
int ShownPage(const Shot& shot);
// The filled part of the overall bar of the installing page, in pixels.
int OverallBarFill(const Shot& shot);
bool InstallButtonEnabled(const Shot& shot);
bool Ticked(const Shot& shot, POINT box);
bool OneRobotTipShown(const Shot& shot);

// The message box window when it is shown.
HWND ShownMessageBox();

// A click (or a double click) at a client position of the window.
void Click(HWND window, POINT at, int clicks = 1);
// A key pressed and released.
void Press(WORD key);

}  // namespace wizard
