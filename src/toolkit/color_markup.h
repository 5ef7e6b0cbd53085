// The small colour markup of texts shown with "showhtml": "{c #RRGGBB}coloured{c}" inside plain text.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// One piece of text drawn in one colour (0xAARRGGBB).
struct TextRun {
  std::wstring text;
  DWORD color;
};

// Splits text into runs. Outside a "{c ...}" the colour is defaultColor; "{c}" returns to it.
// A colour that does not parse keeps the current one; an unclosed "{" is kept as text. Empty runs
// are dropped.
std::vector<TextRun> ParseColorMarkup(const std::wstring& text, DWORD defaultColor);
