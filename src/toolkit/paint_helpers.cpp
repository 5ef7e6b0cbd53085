// Shapes the controls paint with GDI+.
#include "toolkit/paint_helpers.h"

#include <algorithm>

namespace {

void AddRoundRect(Gdiplus::GraphicsPath& path, const Gdiplus::RectF& box, SIZE round) {
  const Gdiplus::REAL dx = std::min<Gdiplus::REAL>(static_cast<Gdiplus::REAL>(round.cx), box.Width);
  const Gdiplus::REAL dy = std::min<Gdiplus::REAL>(static_cast<Gdiplus::REAL>(round.cy), box.Height);
  const Gdiplus::REAL right = box.X + box.Width;
  const Gdiplus::REAL bottom = box.Y + box.Height;
  path.AddArc(box.X, box.Y, dx, dy, 180, 90);
  path.AddArc(right - dx, box.Y, dx, dy, 270, 90);
  path.AddArc(right - dx, bottom - dy, dx, dy, 0, 90);
  path.AddArc(box.X, bottom - dy, dx, dy, 90, 90);
  path.CloseFigure();
}

}  // namespace

void FillBox(Gdiplus::Graphics& graphics, const RECT& rect, DWORD argb, SIZE round) {
  if ((argb >> 24) == 0 || rect.right <= rect.left || rect.bottom <= rect.top) return;
  Gdiplus::SolidBrush brush(ToColor(argb));
  if (round.cx <= 0 || round.cy <= 0) {
    graphics.FillRectangle(&brush, ToRect(rect));
    return;
  }
  Gdiplus::GraphicsPath path;
  AddRoundRect(path, ToRectF(rect), round);
  graphics.FillPath(&brush, &path);
}

void DrawBox(Gdiplus::Graphics& graphics, const RECT& rect, DWORD argb, int width, SIZE round) {
  if ((argb >> 24) == 0 || width <= 0 || rect.right <= rect.left || rect.bottom <= rect.top) return;
  Gdiplus::Pen pen(ToColor(argb), static_cast<Gdiplus::REAL>(width));
  // The pen is centred on the path: inset by half a width so the border stays inside rect.
  const Gdiplus::REAL half = width / 2.0f;
  Gdiplus::RectF box = ToRectF(rect);
  box.Inflate(-half, -half);
  if (round.cx <= 0 || round.cy <= 0) {
    graphics.DrawRectangle(&pen, box);
    return;
  }
  Gdiplus::GraphicsPath path;
  AddRoundRect(path, box, round);
  graphics.DrawPath(&pen, &path);
}

void DrawFocusMark(Gdiplus::Graphics& graphics, const RECT& rect, int width) {
  if (rect.right - rect.left <= 4 * width || rect.bottom - rect.top <= 4 * width) return;
  // Dark dots over a light line: visible on any skin colour. One width in from the edge, so the
  // mark sits on the control's own image rather than on its rounded, transparent corners.
  Gdiplus::RectF box = ToRectF(rect);
  const Gdiplus::REAL inset = width * 1.5f;
  box.Inflate(-inset, -inset);
  Gdiplus::Pen light(Gdiplus::Color(0xE0FFFFFF), static_cast<Gdiplus::REAL>(width));
  graphics.DrawRectangle(&light, box);
  Gdiplus::Pen dots(Gdiplus::Color(0xFF202327), static_cast<Gdiplus::REAL>(width));
  dots.SetDashStyle(Gdiplus::DashStyleDot);
  graphics.DrawRectangle(&dots, box);
}
