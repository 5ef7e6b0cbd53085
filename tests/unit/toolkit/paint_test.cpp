// Tests of painting the test skin off screen: images land where their controls are, hidden
// controls draw nothing, text draws in the skin's faces (through the prefix's font substitutes)
// and in the fallback face, and states pick their images.
#include <functional>

#include <gtest/gtest.h>

#include "skin_test_support.h"
#include "toolkit/font_table.h"

namespace {

// Renders the test skin into an off-screen bitmap and judges the result by single pixels or by
// counting pixels of a colour inside a control's rectangle. Pixels are 32-bit values with alpha in
// the top byte, then red, green and blue. A change to a control shows in m_target only after the
// next Render, so the tests go in the order build, change, Render, look.
constexpr DWORD kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kYellow = 0xFFFFFF00;
constexpr DWORD kMagenta = 0xFFFF00FF;

BYTE Red(DWORD pixel) { return static_cast<BYTE>(pixel >> 16); }
BYTE Green(DWORD pixel) { return static_cast<BYTE>(pixel >> 8); }
BYTE Blue(DWORD pixel) { return static_cast<BYTE>(pixel); }
BYTE Alpha(DWORD pixel) { return static_cast<BYTE>(pixel >> 24); }

// The right and bottom edges are excluded, as usual for a RECT, so the area of a control 380 by 20
// has exactly 7600 pixels.
int CountPixels(const CRenderTarget& target, const RECT& area, const std::function<bool(DWORD)>& match) {
  int count = 0;
  for (LONG y = area.top; y < area.bottom; ++y) {
    for (LONG x = area.left; x < area.right; ++x) count += match(target.Pixel(x, y)) ? 1 : 0;
  }
  return count;
}

// Full opacity is required because a fully transparent pixel may be zero in all its channels and
// would otherwise pass for black.
bool IsDark(DWORD pixel) {
  return Alpha(pixel) == 0xFF && Red(pixel) < 0x80 && Green(pixel) < 0x80 && Blue(pixel) < 0x80;
}

class PaintTest : public SkinTest {
 protected:
  // A failed assertion leaves only this helper; the calling test goes on with whatever the bitmap
  // holds.
  void Render() { ASSERT_TRUE(m_pm.RenderOffscreen(m_target)); }
  CRenderTarget m_target;
};

TEST_F(PaintTest, ImagePixelsLandWhereTheirControlIs) {
  struct Case {
    int dpi;
    // At 96 DPI the marker covers (60,122)-(80,142), so its quarters meet at (70,132) and x = 58
    // lies just outside. At 144 DPI it covers (90,183)-(120,213) and the quarters meet at
    // (105,198).
    POINT red, green, blue, yellow, outside;
  } cases[] = {
      {96, {64, 126}, {75, 126}, {64, 137}, {75, 137}, {58, 126}},
      {144, {97, 190}, {112, 190}, {97, 205}, {112, 205}, {87, 190}},
  };
  for (const Case& c : cases) {
    // On the second pass this detaches the 96 DPI tree before Build makes the next one; on the
    // first pass nothing is attached yet.
    m_pm.AttachDialog(nullptr);
    Build(L"main.xml", c.dpi);
    Render();
    EXPECT_EQ(m_target.Pixel(c.red.x, c.red.y), kRed) << c.dpi;
    EXPECT_EQ(m_target.Pixel(c.green.x, c.green.y), kGreen) << c.dpi;
    EXPECT_EQ(m_target.Pixel(c.blue.x, c.blue.y), kBlue) << c.dpi;
    EXPECT_EQ(m_target.Pixel(c.yellow.x, c.yellow.y), kYellow) << c.dpi;
    EXPECT_EQ(m_target.Pixel(c.outside.x, c.outside.y), 0xFFF4F6FAu) << c.dpi;
  }
}

TEST_F(PaintTest, TransparencyOfTheBackgroundReachesTheBitmap) {
  Build(L"main.xml");
  Render();
  // The background image's rounded corner is transparent, its body opaque.
  EXPECT_EQ(Alpha(m_target.Pixel(0, 0)), 0);
  EXPECT_EQ(Alpha(m_target.Pixel(200, 200)), 0xFF);
}

TEST_F(PaintTest, HiddenControlDrawsNothing) {
  Build(L"main.xml");
  const RECT all{0, 0, 400, 300};
  auto magenta = [](DWORD pixel) { return pixel == kMagenta; };
  Find(L"hidden")->SetVisible(true);
  Render();
  EXPECT_EQ(CountPixels(m_target, all, magenta), 380 * 20);
  Find(L"hidden")->SetVisible(false);
  Render();
  // The bitmap is the one that just held the magenta label, so zero also shows that rendering
  // leaves nothing of the earlier picture.
  EXPECT_EQ(CountPixels(m_target, all, magenta), 0);
}

TEST_F(PaintTest, ChineseFacesResolveThroughTheFontSubstitutes) {
  for (const wchar_t* face : {L"微软雅黑", L"宋体", L"Microsoft YaHei", L"SimSun"}) {
    EXPECT_EQ(ResolveFontFace(face), face) << WideName(face);
  }
  // An unknown face must give some other name, and not an empty one.
  EXPECT_NE(ResolveFontFace(L"No Such Face Anywhere"), L"No Such Face Anywhere");
  EXPECT_FALSE(ResolveFontFace(L"No Such Face Anywhere").empty());
}

TEST_F(PaintTest, TextDrawsInChineseAndInTheFallbackFace) {
  Build(L"main.xml");
  // The three labels are on the third page, and only the selected page is drawn.
  ASSERT_TRUE(Find<CTabLayoutUI>(L"pages")->SelectItem(2));
  Render();
  for (const wchar_t* name : {L"chinese", L"fallback", L"shared"}) {
    const int dark = CountPixels(m_target, Find(name)->GetPos(), IsDark);
    // The bound shows that glyphs were drawn at all, not that they are the right ones.
    EXPECT_GT(dark, 40) << WideName(name);
  }
  // The same labels without text leave their area to the background.
  for (const wchar_t* name : {L"chinese", L"fallback", L"shared"}) Find(name)->SetText(L"");
  Render();
  for (const wchar_t* name : {L"chinese", L"fallback", L"shared"}) {
    EXPECT_EQ(CountPixels(m_target, Find(name)->GetPos(), IsDark), 0) << WideName(name);
  }
}

TEST_F(PaintTest, MarkupColoursPartOfTheText) {
  Build(L"main.xml");
  ASSERT_TRUE(Find<CTabLayoutUI>(L"pages")->SelectItem(1));
  Render();
  const RECT html = Find(L"html")->GetPos();
  // Limits instead of one exact colour let in glyph edges slightly blended with the background.
  // IsDark wants red below 0x80, so no pixel counts as both.
  auto red = [](DWORD p) { return Alpha(p) == 0xFF && Red(p) > 0xB0 && Green(p) < 0x60 && Blue(p) < 0x60; };
  EXPECT_GT(CountPixels(m_target, html, red), 20);
  EXPECT_GT(CountPixels(m_target, html, IsDark), 20);
}

TEST_F(PaintTest, SliderShowsItsValueAsTheForeImage) {
  Build(L"main.xml");
  auto* bar = Find<CSliderUI>(L"bar");
  ASSERT_NE(bar, nullptr);
  struct Case {
    int value;
    // Both samples are on row 277, within the bar's rows 274 to 279. At 40 the filled part ends
    // between them, so each shows a different colour.
    DWORD at100, at300;
  } cases[] = {
      {40, 0xFF2878FF, 0xFFD0D4DC},  // 40 % of 340 pixels from x = 30 ends at 166
      {0, 0xFFD0D4DC, 0xFFD0D4DC},
      {100, 0xFF2878FF, 0xFF2878FF},
      {250, 0xFF2878FF, 0xFF2878FF},  // clamped to 100
  };
  for (const Case& c : cases) {
    bar->SetValue(c.value);
    Render();
    EXPECT_EQ(m_target.Pixel(100, 277), c.at100) << c.value;
    EXPECT_EQ(m_target.Pixel(300, 277), c.at300) << c.value;
  }
}

TEST_F(PaintTest, ButtonStatesPickTheirImages) {
  Build(L"main.xml");
  auto* ok = Find<CButtonUI>(L"btn_ok");
  ASSERT_NE(ok, nullptr);
  struct Case {
    const char* name;
    // The table fixes the precedence: disabled beats everything, pushed counts only while hot, and
    // otherwise hot or normal decides.
    bool hot, pushed, enabled;
    DWORD color;
  } cases[] = {
      {"normal", false, false, true, 0xFF2878FF},         {"hot", true, false, true, 0xFF4D94FF},
      {"pushed while hot", true, true, true, 0xFF1A5FCC}, {"pushed, mouse gone", false, true, true, 0xFF2878FF},
      {"disabled", true, true, false, 0xFFB0B8C4},
  };
  for (const Case& c : cases) {
    // All three flags are set in every pass, so no state carries over from the case before.
    ok->SetEnabled(c.enabled);
    ok->SetHot(c.hot);
    ok->SetPushed(c.pushed);
    Render();
    EXPECT_EQ(m_target.Pixel(305, 75), c.color) << c.name;
  }
}

TEST_F(PaintTest, KeyboardFocusIsDrawnVisibly) {
  Build(L"main.xml");
  CControlUI* ok = Find(L"btn_ok");
  const RECT area = ok->GetPos();
  // Copies the button's pixels row by row from the last rendered bitmap, so equal indexes in two
  // snapshots mean the same point.
  auto snapshot = [&] {
    std::vector<DWORD> pixels;
    for (LONG y = area.top; y < area.bottom; ++y) {
      for (LONG x = area.left; x < area.right; ++x) pixels.push_back(m_target.Pixel(x, y));
    }
    return pixels;
  };
  Render();
  const std::vector<DWORD> unfocused = snapshot();
  m_pm.SetFocus(ok, true);
  Render();
  const std::vector<DWORD> focused = snapshot();
  size_t changed = 0;
  for (size_t i = 0; i < focused.size(); ++i) changed += focused[i] != unfocused[i];
  // The mark runs all around the button: at least its two long sides.
  EXPECT_GT(changed, 2u * 70);
  // Focus from a click shows no mark.
  m_pm.SetFocus(ok, false);
  Render();
  EXPECT_EQ(snapshot(), unfocused);
}

}  // namespace
