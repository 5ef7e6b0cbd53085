// The fonts of a window's skin by index, made for the window's DPI. A face that the system does
// not have falls back to the system's message font, so text always draws.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace Gdiplus {
class Font;
}

// One entry of a skin's font table; size is in pixels at 96 DPI.
struct FontEntry {
  std::wstring face;  // empty: the system's message font
  int size = 12;
  bool bold = false;
  bool underline = false;
};

class CFontTable {
 public:
  CFontTable();
  ~CFontTable();
  CFontTable(const CFontTable&) = delete;
  CFontTable& operator=(const CFontTable&) = delete;

  // Adds or replaces the font with this index. A default font serves controls whose index is
  // not in the table; the first default added wins. A shared font also serves other windows
  // whose own table lacks its index.
  void Add(int id, const FontEntry& entry, bool isDefault, bool isShared);

  // The entry an index resolves to: this table's, a shared one, the default one, or else a
  // 12-pixel message font.
  FontEntry Resolve(int id) const;

  // The font for an index at a DPI (cached until the DPI changes). Never null.
  Gdiplus::Font* Get(int id, int dpi);

  // Drops the cached fonts (after a change of DPI or of the table).
  void ResetCache();

 private:
  std::map<int, FontEntry> m_fonts;
  int m_defaultId = -1;
  int m_cachedDpi = 0;
  std::map<int, std::unique_ptr<Gdiplus::Font>> m_cache;
};

// The family name GDI+ draws a face with: the face itself when the system knows it (its own
// family name or a substitute entry), else the system's message font.
std::wstring ResolveFontFace(const std::wstring& face);
