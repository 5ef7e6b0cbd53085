// The skin's PNG reader against GDI+: the same premultiplied pixels for every PNG of the test skin
// (each filter type, RGB and RGBA, partly and fully transparent pixels), and refusals that leave
// other kinds and damaged data to GDI+.
#include "toolkit/png_reader.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "toolkit/gdiplus_include.h"
#include "toolkit/gdiplus_session.h"
#include "toolkit/paint_manager.h"
#include "toolkit/skin_archive.h"
#include "toolkit/skin_image.h"
#include "util/string_utils.h"

namespace {

// GDI+'s premultiplied pixels of a picture; empty when it cannot read it.
std::vector<DWORD> GdiplusPixels(const std::string& bytes, int& width, int& height) {
  IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
  if (stream == nullptr) return {};
  std::vector<DWORD> pixels;
  {
    Gdiplus::Bitmap bitmap(stream);
    if (bitmap.GetLastStatus() == Gdiplus::Ok) {
      width = static_cast<int>(bitmap.GetWidth());
      height = static_cast<int>(bitmap.GetHeight());
      pixels.assign(static_cast<size_t>(width) * height, 0);
      Gdiplus::BitmapData data{};
      data.Width = static_cast<UINT>(width);
      data.Height = static_cast<UINT>(height);
      data.Stride = width * 4;
      data.PixelFormat = PixelFormat32bppPARGB;
      data.Scan0 = pixels.data();
      Gdiplus::Rect whole(0, 0, width, height);
      if (bitmap.LockBits(&whole, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf,
                          PixelFormat32bppPARGB, &data) == Gdiplus::Ok) {
        bitmap.UnlockBits(&data);
      } else {
        pixels.clear();
      }
    }
  }
  stream->Release();
  return pixels;
}

// The largest difference of one channel between two pixels.
int ChannelDifference(DWORD a, DWORD b) {
  int largest = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    largest =
        std::max(largest, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  }
  return largest;
}

class PngReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EnsureGdiplus());
    std::ifstream file((CPaintManagerUI::GetInstancePath() + L"test_skin.zip").c_str(), std::ios::binary);
    const std::string zip((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(m_skin.OpenZip(zip.data(), zip.size()));
  }
  std::string Read(const std::wstring& name) {
    const auto bytes = m_skin.Read(name);
    EXPECT_TRUE(bytes.has_value()) << WideToUtf8(name);
    return bytes.value_or(std::string());
  }
  CSkinArchive m_skin;
};

TEST_F(PngReaderTest, EveryPictureOfTheSkinReadsAsGdiplusReadsIt) {
  size_t pictures = 0;
  for (const std::wstring& name : m_skin.List()) {
    if (name.size() < 4 || _wcsicmp(name.c_str() + name.size() - 4, L".png") != 0 || name == L"png/deep_rgba.png") {
      continue;
    }
    SCOPED_TRACE(WideToUtf8(name));
    ++pictures;
    const std::string bytes = Read(name);
    int width = 0, height = 0, expectedWidth = 0, expectedHeight = 0;
    std::vector<DWORD> pixels;
    ASSERT_TRUE(ReadSkinPng(bytes, width, height, pixels));
    const std::vector<DWORD> expected = GdiplusPixels(bytes, expectedWidth, expectedHeight);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(width, expectedWidth);
    ASSERT_EQ(height, expectedHeight);
    ASSERT_EQ(pixels.size(), expected.size());
    // Premultiplying may round a partly transparent channel the other way.
    int worst = 0;
    for (size_t i = 0; i < pixels.size(); ++i) worst = std::max(worst, ChannelDifference(pixels[i], expected[i]));
    EXPECT_LE(worst, 1);
  }
  // Both test pictures of every filter type, and the skin's own.
  EXPECT_GE(pictures, 10u);
}

TEST_F(PngReaderTest, OtherKindsAndDamagedDataAreLeftToGdiplus) {
  const std::string good = Read(L"png/filters_rgba.png");
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"16 bits per channel", Read(L"png/deep_rgba.png")},
      {"cut in its data", good.substr(0, good.size() - 30)},
      {"no signature", "GIF89a" + good.substr(6)},
      {"nothing", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int width = -1, height = -1;
    std::vector<DWORD> pixels{1, 2, 3};
    EXPECT_FALSE(ReadSkinPng(c.bytes, width, height, pixels));
    EXPECT_EQ(width, -1);
    EXPECT_EQ(pixels.size(), 3u);
  }
  // A kind the reader leaves alone still makes a skin image, through GDI+.
  const std::unique_ptr<CSkinImage> deep = CSkinImage::Decode(Read(L"png/deep_rgba.png"));
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(deep->Width(), 9);
}

}  // namespace
