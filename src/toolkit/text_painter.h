// Draws a control's text into a rectangle: one font, alignment, and optionally the colour markup.
#pragma once

#include <windows.h>

#include <string>

namespace Gdiplus {
class Font;
class Graphics;
}  // namespace Gdiplus

enum class TextAlign { kNear, kCenter, kFar };

struct TextStyle {
  DWORD color = 0xFF000000;
  TextAlign horizontal = TextAlign::kNear;
  TextAlign vertical = TextAlign::kCenter;
  bool markup = false;  // "{c #RRGGBB}...{c}" colours parts of the text
  bool wrap = false;    // plain text breaks into lines at the box's width; else it is cut there
};

// Draws text inside box; nothing for an empty text or box. Text is anti-aliased (grey scale).
void DrawSkinText(Gdiplus::Graphics& graphics, Gdiplus::Font& font, const std::wstring& text, const RECT& box,
                  const TextStyle& style);
