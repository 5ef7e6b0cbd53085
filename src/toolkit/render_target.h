// A 32-bit premultiplied-alpha bitmap in memory (a DIB section) with a GDI+ surface over it: what
// a window is painted into before it reaches the screen.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace Gdiplus {
class Bitmap;
class Graphics;
}  // namespace Gdiplus

class CRenderTarget {
 public:
  CRenderTarget();
  ~CRenderTarget();
  CRenderTarget(const CRenderTarget&) = delete;
  CRenderTarget& operator=(const CRenderTarget&) = delete;

  // Makes the bitmap cx by cy pixels, fully transparent; keeps it when the size is unchanged.
  // False when the bitmap cannot be made (then the target is empty).
  bool Resize(int cx, int cy);

  int Width() const { return m_cx; }
  int Height() const { return m_cy; }
  // The memory DC the bitmap is selected into (for BitBlt and UpdateLayeredWindow); null if empty.
  HDC GetDC() const { return m_dc; }
  // The GDI+ surface over the bitmap; null if empty.
  Gdiplus::Graphics* GetGraphics() const { return m_graphics.get(); }

  // The premultiplied pixel at x, y as 0xAARRGGBB; 0 outside the bitmap.
  DWORD Pixel(int x, int y) const;
  // Clears the rectangle to fully transparent.
  void Clear(const RECT& rect);

  // Writes the bitmap as a PNG file (with its alpha); false when it cannot.
  bool SavePng(const std::wstring& path) const;

  // Painting is limited to the clip: the whole bitmap after Resize, narrowed by PushClip until
  // the matching PopClip. It applies to the GDI+ surface and to BlendPixels.
  void ResetClip(const RECT& rect);
  void PushClip(const RECT& rect);
  void PopClip();
  const RECT& Clip() const { return m_clip; }

  // Draws premultiplied pixels (cx by cy, rows top-down) with their alpha at dest's top-left
  // corner, inside the clip. Much faster than GDI+ for images drawn at their own size.
  void BlendPixels(const DWORD* pixels, int cx, int cy, const RECT& dest);

 private:
  void Release();
  void ApplyClip();

  int m_cx = 0;
  int m_cy = 0;
  HDC m_dc = nullptr;
  HBITMAP m_bitmap = nullptr;
  HGDIOBJ m_oldBitmap = nullptr;
  DWORD* m_bits = nullptr;
  std::unique_ptr<Gdiplus::Bitmap> m_surface;
  std::unique_ptr<Gdiplus::Graphics> m_graphics;
  RECT m_clip{};
  std::vector<RECT> m_savedClips;
};

// Sets the quality every painting of the toolkit uses: anti-aliased shapes and text, pixel
// centres on pixel corners so that an image drawn at its own size lands pixel for pixel.
void PrepareGraphics(Gdiplus::Graphics& graphics);
