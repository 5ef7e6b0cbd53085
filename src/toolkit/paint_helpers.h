// Shapes the controls paint with GDI+: filled and outlined rectangles with optional rounding.
#pragma once

#include <windows.h>

#include "toolkit/gdiplus_include.h"

inline Gdiplus::Color ToColor(DWORD argb) { return Gdiplus::Color(argb); }
inline Gdiplus::Rect ToRect(const RECT& rect) {
  return Gdiplus::Rect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}
inline Gdiplus::RectF ToRectF(const RECT& rect) {
  return Gdiplus::RectF(static_cast<Gdiplus::REAL>(rect.left), static_cast<Gdiplus::REAL>(rect.top),
                        static_cast<Gdiplus::REAL>(rect.right - rect.left),
                        static_cast<Gdiplus::REAL>(rect.bottom - rect.top));
}

// Fills rect with a colour; round (pixels, width and height of the corner ellipse) rounds it.
void FillBox(Gdiplus::Graphics& graphics, const RECT& rect, DWORD argb, SIZE round);
// Draws a border of width pixels inside rect.
void DrawBox(Gdiplus::Graphics& graphics, const RECT& rect, DWORD argb, int width, SIZE round);
// Draws the keyboard focus mark: a dotted rectangle of width pixels just inside rect.
void DrawFocusMark(Gdiplus::Graphics& graphics, const RECT& rect, int width);
