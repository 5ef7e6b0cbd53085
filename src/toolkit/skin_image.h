// Images of the skin decoded with GDI+ (PNG and GIF with alpha, animated GIF frames), cached by
// name per window, drawn as premultiplied pixels.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Gdiplus {
class Bitmap;
}
struct IStream;
class CRenderTarget;
class CSkinArchive;

class CSkinImage {
 public:
  ~CSkinImage();

  // Decodes image bytes; null when GDI+ cannot read them.
  static std::unique_ptr<CSkinImage> Decode(const std::string& bytes);

  int Width() const { return m_cx; }
  int Height() const { return m_cy; }
  size_t FrameCount() const { return m_delaysMs.empty() ? 1 : m_delaysMs.size(); }
  // How long frame index is shown, in milliseconds (animated images only; else 0).
  UINT FrameDelay(size_t index) const;

  // Draws frame index (0 for a still image) stretched into dest, inside the target's clip.
  void Draw(CRenderTarget& target, const RECT& dest, size_t frame = 0) const;

 private:
  CSkinImage() = default;
  // Premultiplied pixels of a frame at a size: the image's own for a still image at its size,
  // else made with GDI+ once and kept (every size of a still image; the last frame and size of
  // an animated one, whose frames would take too much memory to keep).
  const DWORD* PixelsAt(size_t frame, int cx, int cy) const;
  void Render(size_t frame, int cx, int cy, std::vector<DWORD>& pixels) const;

  int m_cx = 0;
  int m_cy = 0;
  std::vector<DWORD> m_pixels;                // a still image at its own size
  std::unique_ptr<Gdiplus::Bitmap> m_source;  // over m_pixels, or the animated image's decoder
  IStream* m_stream = nullptr;                // the decoder reads from it for as long as it lives
  std::vector<UINT> m_delaysMs;
  mutable std::map<std::pair<int, int>, std::vector<DWORD>> m_sized;
  mutable std::vector<DWORD> m_frame;
  mutable size_t m_frameIndex = 0;
  mutable SIZE m_frameSize{};
};

class CImageCache {
 public:
  // The image named from the skin's root, decoded on first use; null when it is missing or
  // undecodable (remembered, so a missing image is looked up once).
  const CSkinImage* Get(const CSkinArchive& archive, const std::wstring& name);
  void Clear();

 private:
  std::map<std::wstring, std::unique_ptr<CSkinImage>> m_images;
};
