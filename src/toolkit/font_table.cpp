// The fonts of a window's skin by index, made for the window's DPI.
#include "toolkit/font_table.h"

#include <windows.h>

#include "toolkit/gdiplus_include.h"

#include "toolkit/gdiplus_session.h"

namespace {

// Turns a skin's font index into a GDI+ font ready to draw with. Add fills the table and empties
// the cache; Get then resolves the index to an entry, settles on a usable face, scales the size to
// the DPI and keeps the font for later calls. Entries added as shared also go into a process-wide
// map, which other tables consult when they lack the index.
constexpr int kFallbackFontSize = 12;

std::map<int, FontEntry>& SharedFonts() {
  static std::map<int, FontEntry> fonts;
  return fonts;
}

std::wstring MessageFontFace() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0) &&
      metrics.lfMessageFont.lfFaceName[0]) {
    return metrics.lfMessageFont.lfFaceName;
  }
  return L"Tahoma";
}

bool FaceExists(const std::wstring& face) {
  if (face.empty() || !EnsureGdiplus()) return false;
  Gdiplus::FontFamily family(face.c_str());
  return family.GetLastStatus() == Gdiplus::Ok && family.IsAvailable();
}

}  // namespace

std::wstring ResolveFontFace(const std::wstring& face) { return FaceExists(face) ? face : MessageFontFace(); }

CFontTable::CFontTable() = default;
CFontTable::~CFontTable() = default;

void CFontTable::Add(int id, const FontEntry& entry, bool isDefault, bool isShared) {
  m_fonts[id] = entry;
  if (isDefault && m_defaultId < 0) m_defaultId = id;
  if (isShared) SharedFonts()[id] = entry;
  // A cached font may have been built from an entry this call replaces, or from a fallback for an
  // index that now exists.
  ResetCache();
}

FontEntry CFontTable::Resolve(int id) const {
  if (const auto own = m_fonts.find(id); own != m_fonts.end()) return own->second;
  const auto& shared = SharedFonts();
  if (const auto found = shared.find(id); found != shared.end()) return found->second;
  if (const auto fallback = m_fonts.find(m_defaultId); fallback != m_fonts.end()) return fallback->second;
  FontEntry message;
  message.size = kFallbackFontSize;
  return message;
}

Gdiplus::Font* CFontTable::Get(int id, int dpi) {
  if (dpi != m_cachedDpi) {
    ResetCache();
    m_cachedDpi = dpi;
  }
  if (const auto cached = m_cache.find(id); cached != m_cache.end()) return cached->second.get();
  EnsureGdiplus();
  const FontEntry entry = Resolve(id);
  const std::wstring face = ResolveFontFace(entry.face);
  int style = Gdiplus::FontStyleRegular;
  if (entry.bold) style |= Gdiplus::FontStyleBold;
  if (entry.underline) style |= Gdiplus::FontStyleUnderline;
  // MulDiv rounds to the nearest whole pixel: size 11 at 120 DPI gives 13.75 and becomes 14.
  const float pixels = static_cast<float>(MulDiv(entry.size, dpi, USER_DEFAULT_SCREEN_DPI));
  auto font = std::make_unique<Gdiplus::Font>(face.c_str(), pixels, style, Gdiplus::UnitPixel);
  if (font->GetLastStatus() != Gdiplus::Ok) {
    // A face can exist without the asked style (no bold cut): draw the regular style instead.
    font = std::make_unique<Gdiplus::Font>(face.c_str(), pixels, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
  }
  if (font->GetLastStatus() != Gdiplus::Ok) {
    font = std::make_unique<Gdiplus::Font>(Gdiplus::FontFamily::GenericSansSerif(), pixels, style, Gdiplus::UnitPixel);
  }
  // The cache owns the font and the caller borrows it, until the next Add, ResetCache or Get with
  // another DPI destroys it.
  return (m_cache[id] = std::move(font)).get();
}

void CFontTable::ResetCache() { m_cache.clear(); }
