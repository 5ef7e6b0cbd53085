// A 32-bit premultiplied-alpha bitmap in memory with a GDI+ surface over it.
#include "toolkit/render_target.h"

#include <algorithm>
#include <vector>

#include "toolkit/gdiplus_include.h"

#include "toolkit/gdiplus_session.h"

namespace {

bool FindEncoder(const wchar_t* mimeType, CLSID* clsid) {
  UINT count = 0;
  UINT size = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) return false;
  std::vector<BYTE> buffer(size);
  auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, size, encoders) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (wcscmp(encoders[i].MimeType, mimeType) == 0) {
      *clsid = encoders[i].Clsid;
      return true;
    }
  }
  return false;
}

}  // namespace

void PrepareGraphics(Gdiplus::Graphics& graphics) {
  graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  // Grey-scale anti-aliasing: sub-pixel (ClearType) text has no meaningful alpha.
  graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
  graphics.SetCompositingMode(Gdiplus::CompositingModeSourceOver);
  graphics.SetCompositingQuality(Gdiplus::CompositingQualityHighSpeed);
}

CRenderTarget::CRenderTarget() = default;

CRenderTarget::~CRenderTarget() { Release(); }

void CRenderTarget::Release() {
  m_graphics.reset();
  m_surface.reset();
  if (m_dc != nullptr) {
    SelectObject(m_dc, m_oldBitmap);
    DeleteDC(m_dc);
  }
  if (m_bitmap != nullptr) DeleteObject(m_bitmap);
  m_dc = nullptr;
  m_bitmap = nullptr;
  m_oldBitmap = nullptr;
  m_bits = nullptr;
  m_cx = m_cy = 0;
}

bool CRenderTarget::Resize(int cx, int cy) {
  if (cx == m_cx && cy == m_cy && m_bits != nullptr) return true;
  Release();
  if (cx <= 0 || cy <= 0 || !EnsureGdiplus()) return false;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = cx;
  info.bmiHeader.biHeight = -cy;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  m_bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  m_dc = CreateCompatibleDC(nullptr);
  if (m_bitmap == nullptr || m_dc == nullptr || bits == nullptr) {
    Release();
    return false;
  }
  m_oldBitmap = SelectObject(m_dc, m_bitmap);
  m_bits = static_cast<DWORD*>(bits);
  m_cx = cx;
  m_cy = cy;
  ZeroMemory(m_bits, static_cast<size_t>(cx) * cy * 4);
  m_surface = std::make_unique<Gdiplus::Bitmap>(cx, cy, cx * 4, PixelFormat32bppPARGB, static_cast<BYTE*>(bits));
  m_graphics = std::make_unique<Gdiplus::Graphics>(m_surface.get());
  if (m_graphics->GetLastStatus() != Gdiplus::Ok) {
    Release();
    return false;
  }
  PrepareGraphics(*m_graphics);
  ResetClip(RECT{0, 0, cx, cy});
  return true;
}

void CRenderTarget::ResetClip(const RECT& rect) {
  m_savedClips.clear();
  const RECT all{0, 0, m_cx, m_cy};
  IntersectRect(&m_clip, &rect, &all);
  ApplyClip();
}

void CRenderTarget::PushClip(const RECT& rect) {
  m_savedClips.push_back(m_clip);
  IntersectRect(&m_clip, &m_clip, &rect);
  ApplyClip();
}

void CRenderTarget::PopClip() {
  if (m_savedClips.empty()) return;
  m_clip = m_savedClips.back();
  m_savedClips.pop_back();
  ApplyClip();
}

void CRenderTarget::ApplyClip() {
  if (m_graphics != nullptr) {
    m_graphics->SetClip(Gdiplus::Rect(m_clip.left, m_clip.top, m_clip.right - m_clip.left, m_clip.bottom - m_clip.top));
  }
}

void CRenderTarget::BlendPixels(const DWORD* pixels, int cx, int cy, const RECT& dest) {
  if (m_bits == nullptr || pixels == nullptr) return;
  RECT area{dest.left, dest.top, dest.left + cx, dest.top + cy};
  if (!IntersectRect(&area, &area, &m_clip)) return;
  GdiFlush();
  for (LONG y = area.top; y < area.bottom; ++y) {
    const DWORD* source = pixels + static_cast<size_t>(y - dest.top) * cx + (area.left - dest.left);
    DWORD* target = m_bits + static_cast<size_t>(y) * m_cx + area.left;
    for (LONG x = area.left; x < area.right; ++x, ++source, ++target) {
      const DWORD s = *source;
      const DWORD alpha = s >> 24;
      if (alpha == 0xFF) {
        *target = s;
      } else if (alpha != 0) {
        // Premultiplied "over": target * (1 - alpha) + source, two channels at a time.
        const DWORD keep = 0xFF - alpha;
        const DWORD d = *target;
        const DWORD redBlue = ((d & 0x00FF00FFu) * keep + 0x00800080u);
        const DWORD alphaGreen = (((d >> 8) & 0x00FF00FFu) * keep + 0x00800080u);
        const DWORD scaledRedBlue = ((redBlue + ((redBlue >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
        const DWORD scaledAlphaGreen = (alphaGreen + ((alphaGreen >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
        *target = s + (scaledRedBlue | scaledAlphaGreen);
      }
    }
  }
}

DWORD CRenderTarget::Pixel(int x, int y) const {
  if (m_bits == nullptr || x < 0 || y < 0 || x >= m_cx || y >= m_cy) return 0;
  GdiFlush();
  return m_bits[static_cast<size_t>(y) * m_cx + x];
}

void CRenderTarget::Clear(const RECT& rect) {
  if (m_bits == nullptr) return;
  GdiFlush();
  const LONG left = std::max<LONG>(rect.left, 0), right = std::min<LONG>(rect.right, m_cx);
  const LONG top = std::max<LONG>(rect.top, 0), bottom = std::min<LONG>(rect.bottom, m_cy);
  for (LONG y = top; y < bottom; ++y) {
    if (right > left) ZeroMemory(m_bits + static_cast<size_t>(y) * m_cx + left, static_cast<size_t>(right - left) * 4);
  }
}

bool CRenderTarget::SavePng(const std::wstring& path) const {
  CLSID png{};
  if (m_surface == nullptr || !FindEncoder(L"image/png", &png)) return false;
  GdiFlush();
  return m_surface->Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
}
