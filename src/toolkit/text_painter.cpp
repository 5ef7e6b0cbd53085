// Draws a control's text into a rectangle.
#include "toolkit/text_painter.h"

#include <vector>

#include "toolkit/gdiplus_include.h"

#include "toolkit/color_markup.h"
#include "toolkit/paint_helpers.h"

namespace {

Gdiplus::StringAlignment ToAlignment(TextAlign align) {
  switch (align) {
    case TextAlign::kCenter:
      return Gdiplus::StringAlignmentCenter;
    case TextAlign::kFar:
      return Gdiplus::StringAlignmentFar;
    default:
      return Gdiplus::StringAlignmentNear;
  }
}

// Runs of different colours are drawn one after another on one line, measured without the
// padding GDI+ adds around a string so that they join without gaps.
void DrawRuns(Gdiplus::Graphics& graphics, Gdiplus::Font& font, const std::vector<TextRun>& runs,
              const Gdiplus::RectF& box, const TextStyle& style) {
  Gdiplus::StringFormat format(Gdiplus::StringFormat::GenericTypographic());
  format.SetFormatFlags(format.GetFormatFlags() | Gdiplus::StringFormatFlagsMeasureTrailingSpaces |
                        Gdiplus::StringFormatFlagsNoWrap);
  std::vector<Gdiplus::REAL> widths;
  Gdiplus::REAL total = 0;
  Gdiplus::REAL height = font.GetHeight(&graphics);
  for (const TextRun& run : runs) {
    Gdiplus::RectF bounds;
    graphics.MeasureString(run.text.c_str(), static_cast<INT>(run.text.size()), &font, Gdiplus::PointF(0, 0), &format,
                           &bounds);
    widths.push_back(bounds.Width);
    total += bounds.Width;
  }
  Gdiplus::REAL x = box.X;
  if (style.horizontal == TextAlign::kCenter)
    x += (box.Width - total) / 2;
  else if (style.horizontal == TextAlign::kFar)
    x += box.Width - total;
  Gdiplus::REAL y = box.Y;
  if (style.vertical == TextAlign::kCenter)
    y += (box.Height - height) / 2;
  else if (style.vertical == TextAlign::kFar)
    y += box.Height - height;
  for (size_t i = 0; i < runs.size(); ++i) {
    Gdiplus::SolidBrush brush(ToColor(runs[i].color));
    graphics.DrawString(runs[i].text.c_str(), static_cast<INT>(runs[i].text.size()), &font, Gdiplus::PointF(x, y),
                        &format, &brush);
    x += widths[i];
  }
}

}  // namespace

void DrawSkinText(Gdiplus::Graphics& graphics, Gdiplus::Font& font, const std::wstring& text, const RECT& box,
                  const TextStyle& style) {
  if (text.empty() || box.right <= box.left || box.bottom <= box.top) return;
  const Gdiplus::RectF area = ToRectF(box);
  Gdiplus::GraphicsState saved = graphics.Save();
  graphics.IntersectClip(area);
  if (style.markup) {
    DrawRuns(graphics, font, ParseColorMarkup(text, style.color), area, style);
  } else {
    // Without the padding GDI+ adds around a string, as the system draws text: a label holds the
    // text its width was made for. A line taller than the box is still drawn, clipped.
    Gdiplus::StringFormat format(Gdiplus::StringFormat::GenericTypographic());
    INT flags = format.GetFormatFlags() & ~Gdiplus::StringFormatFlagsLineLimit;
    if (!style.wrap) flags |= Gdiplus::StringFormatFlagsNoWrap;
    format.SetFormatFlags(flags);
    format.SetAlignment(ToAlignment(style.horizontal));
    format.SetLineAlignment(ToAlignment(style.vertical));
    Gdiplus::SolidBrush brush(ToColor(style.color));
    graphics.DrawString(text.c_str(), static_cast<INT>(text.size()), &font, area, &format, &brush);
  }
  graphics.Restore(saved);
}
