// Images of the skin decoded with GDI+, cached by name per window.
#include "toolkit/skin_image.h"

#include <shlwapi.h>

#include "toolkit/gdiplus_include.h"

#include "toolkit/gdiplus_session.h"
#include "toolkit/png_reader.h"
#include "toolkit/render_target.h"
#include "toolkit/skin_archive.h"

namespace {

// Frame delays are stored in hundredths of a second; like browsers, very short delays (which
// old encoders wrote for "as fast as possible") are shown at 100 ms.
constexpr UINT kShortestFrameDelayMs = 20;
constexpr UINT kShortFrameDelayMs = 100;

std::vector<UINT> ReadFrameDelays(Gdiplus::Bitmap& image, UINT frames) {
  std::vector<UINT> delays(frames, kShortFrameDelayMs);
  const UINT size = image.GetPropertyItemSize(PropertyTagFrameDelay);
  if (size == 0) return delays;
  std::vector<BYTE> buffer(size);
  auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(buffer.data());
  if (image.GetPropertyItem(PropertyTagFrameDelay, size, item) != Gdiplus::Ok) return delays;
  const auto* values = static_cast<const LONG*>(item->value);
  const UINT count = std::min<UINT>(frames, item->length / sizeof(LONG));
  for (UINT i = 0; i < count; ++i) {
    const UINT ms = static_cast<UINT>(values[i]) * 10;
    delays[i] = ms < kShortestFrameDelayMs ? kShortFrameDelayMs : ms;
  }
  return delays;
}

}  // namespace

CSkinImage::~CSkinImage() {
  m_source.reset();
  if (m_stream != nullptr) m_stream->Release();
}

std::unique_ptr<CSkinImage> CSkinImage::Decode(const std::string& bytes) {
  if (bytes.empty() || !EnsureGdiplus()) return nullptr;
  // The skin's own pictures are read here; any other kind (a GIF, another PNG) by GDI+.
  if (std::unique_ptr<CSkinImage> image(new CSkinImage());
      ReadSkinPng(bytes, image->m_cx, image->m_cy, image->m_pixels)) {
    image->m_source =
        std::make_unique<Gdiplus::Bitmap>(image->m_cx, image->m_cy, image->m_cx * 4, PixelFormat32bppPARGB,
                                          reinterpret_cast<BYTE*>(image->m_pixels.data()));
    if (image->m_source->GetLastStatus() != Gdiplus::Ok) return nullptr;
    return image;
  }
  IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
  if (stream == nullptr) return nullptr;
  std::unique_ptr<CSkinImage> image(new CSkinImage());
  image->m_stream = stream;
  auto decoded = std::make_unique<Gdiplus::Bitmap>(stream);
  if (decoded->GetLastStatus() != Gdiplus::Ok || decoded->GetWidth() == 0) return nullptr;
  image->m_cx = static_cast<int>(decoded->GetWidth());
  image->m_cy = static_cast<int>(decoded->GetHeight());
  GUID dimension = Gdiplus::FrameDimensionTime;
  const UINT frames = decoded->GetFrameCount(&dimension);
  if (frames > 1) {
    image->m_delaysMs = ReadFrameDelays(*decoded, frames);
    image->m_source = std::move(decoded);
    return image;
  }
  image->m_pixels.assign(static_cast<size_t>(image->m_cx) * image->m_cy, 0);
  image->m_source = std::make_unique<Gdiplus::Bitmap>(image->m_cx, image->m_cy, image->m_cx * 4, PixelFormat32bppPARGB,
                                                      reinterpret_cast<BYTE*>(image->m_pixels.data()));
  {
    Gdiplus::Graphics graphics(image->m_source.get());
    graphics.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
    graphics.DrawImage(decoded.get(), 0, 0, image->m_cx, image->m_cy);
  }
  if (image->m_source->GetLastStatus() != Gdiplus::Ok) return nullptr;
  decoded.reset();
  image->m_stream->Release();
  image->m_stream = nullptr;
  return image;
}

UINT CSkinImage::FrameDelay(size_t index) const { return index < m_delaysMs.size() ? m_delaysMs[index] : 0; }

void CSkinImage::Render(size_t frame, int cx, int cy, std::vector<DWORD>& pixels) const {
  pixels.assign(static_cast<size_t>(cx) * cy, 0);
  if (!m_delaysMs.empty()) {
    GUID dimension = Gdiplus::FrameDimensionTime;
    m_source->SelectActiveFrame(&dimension, static_cast<UINT>(frame));
  }
  Gdiplus::Bitmap canvas(cx, cy, cx * 4, PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(pixels.data()));
  Gdiplus::Graphics graphics(&canvas);
  graphics.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
  graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  if (cx == m_cx && cy == m_cy) {
    graphics.SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
    graphics.DrawImage(m_source.get(), 0, 0, cx, cy);
    return;
  }
  // Tiling by mirror keeps the edges of a stretched image from fading into transparency.
  Gdiplus::ImageAttributes attributes;
  attributes.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
  graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBilinear);
  graphics.DrawImage(m_source.get(), Gdiplus::Rect(0, 0, cx, cy), 0, 0, m_cx, m_cy, Gdiplus::UnitPixel, &attributes);
}

const DWORD* CSkinImage::PixelsAt(size_t frame, int cx, int cy) const {
  if (m_delaysMs.empty()) {
    if (cx == m_cx && cy == m_cy) return m_pixels.data();
    std::vector<DWORD>& sized = m_sized[{cx, cy}];
    if (sized.empty()) Render(0, cx, cy, sized);
    return sized.data();
  }
  if (m_frame.empty() || m_frameIndex != frame || m_frameSize.cx != cx || m_frameSize.cy != cy) {
    Render(frame, cx, cy, m_frame);
    m_frameIndex = frame;
    m_frameSize = SIZE{cx, cy};
  }
  return m_frame.data();
}

void CSkinImage::Draw(CRenderTarget& target, const RECT& dest, size_t frame) const {
  const int cx = dest.right - dest.left;
  const int cy = dest.bottom - dest.top;
  if (cx <= 0 || cy <= 0) return;
  target.BlendPixels(PixelsAt(frame % FrameCount(), cx, cy), cx, cy, dest);
}

const CSkinImage* CImageCache::Get(const CSkinArchive& archive, const std::wstring& name) {
  if (name.empty()) return nullptr;
  const std::wstring key = NormalizeSkinPath(name);
  if (const auto cached = m_images.find(key); cached != m_images.end()) return cached->second.get();
  std::unique_ptr<CSkinImage> image;
  if (const auto bytes = archive.Read(key)) image = CSkinImage::Decode(*bytes);
  return (m_images[key] = std::move(image)).get();
}

void CImageCache::Clear() { m_images.clear(); }
