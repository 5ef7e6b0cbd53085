// The small colour markup of texts shown with "showhtml".
#include "toolkit/color_markup.h"

#include "toolkit/attribute_values.h"

// Scans the text once, gathering characters in pending and turning them into a run whenever a
// colour tag or the end is reached.
std::vector<TextRun> ParseColorMarkup(const std::wstring& text, DWORD defaultColor) {
  std::vector<TextRun> runs;
  DWORD color = defaultColor;
  std::wstring pending;
  auto flush = [&] {
    if (!pending.empty()) runs.push_back({pending, color});
    pending.clear();
  };
  size_t i = 0;
  while (i < text.size()) {
    const size_t close = text[i] == L'{' ? text.find(L'}', i) : std::wstring::npos;
    // "{c}" and "{c " followed by a colour count as tags; in "{cat}" the brace is kept as text and
    // scanning goes on at the next character.
    if (close == std::wstring::npos || text.compare(i, 2, L"{c") != 0 || (close != i + 2 && text[i + 2] != L' ')) {
      pending.push_back(text[i++]);
      continue;
    }
    // Text before the tag must be stored before color changes.
    flush();
    if (close == i + 2) {
      color = defaultColor;
    } else {
      std::wstring value = text.substr(i + 3, close - i - 3);
      value.erase(0, value.find_first_not_of(L' '));
      // For a blank value npos + 1 wraps to 0, so the erase stays valid.
      value.erase(value.find_last_not_of(L' ') + 1);
      if (const auto parsed = ParseColor(value)) color = *parsed;
    }
    i = close + 1;
  }
  flush();
  return runs;
}
