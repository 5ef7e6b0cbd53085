// A reader for the PNG pictures the skin is drawn with. GDI+ decodes them too, but under Wine's
// imaging code the window's background alone took about 20 ms, which the first paint waits for;
// inflating and unfiltering them here takes a fraction of that.
#include "toolkit/png_reader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <zlib.h>

namespace {

constexpr unsigned char kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr size_t kHeaderBytes = 13;
// Larger sides are no skin picture; the bound keeps the buffers' sizes far from overflowing.
constexpr uint32_t kMaxSide = 16384;
constexpr unsigned char kColourRgb = 2;
constexpr unsigned char kColourRgba = 6;

uint32_t BigEndian32(const unsigned char* at) {
  return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | uint32_t{at[3]};
}

unsigned char Paeth(int left, int up, int upLeft) {
  const int estimate = left + up - upLeft;
  const int toLeft = std::abs(estimate - left);
  const int toUp = std::abs(estimate - up);
  const int toUpLeft = std::abs(estimate - upLeft);
  if (toLeft <= toUp && toLeft <= toUpLeft) return static_cast<unsigned char>(left);
  return static_cast<unsigned char>(toUp <= toUpLeft ? up : upLeft);
}

// Undoes the filter of one row in place; prior is the row above (unfiltered), or null for the first.
bool Unfilter(unsigned char filter, unsigned char* row, const unsigned char* prior, size_t length, size_t pixelBytes) {
  switch (filter) {
    case 0:
      return true;
    case 1:
      for (size_t i = pixelBytes; i < length; ++i) row[i] = static_cast<unsigned char>(row[i] + row[i - pixelBytes]);
      return true;
    case 2:
      if (prior != nullptr) {
        for (size_t i = 0; i < length; ++i) row[i] = static_cast<unsigned char>(row[i] + prior[i]);
      }
      return true;
    case 3:
      for (size_t i = 0; i < length; ++i) {
        const int left = i >= pixelBytes ? row[i - pixelBytes] : 0;
        const int up = prior != nullptr ? prior[i] : 0;
        row[i] = static_cast<unsigned char>(row[i] + ((left + up) >> 1));
      }
      return true;
    case 4:
      for (size_t i = 0; i < length; ++i) {
        const int left = i >= pixelBytes ? row[i - pixelBytes] : 0;
        const int up = prior != nullptr ? prior[i] : 0;
        const int upLeft = prior != nullptr && i >= pixelBytes ? prior[i - pixelBytes] : 0;
        row[i] = static_cast<unsigned char>(row[i] + Paeth(left, up, upLeft));
      }
      return true;
    default:
      return false;
  }
}

// A colour channel multiplied by its alpha, rounded to the nearest.
DWORD Premultiplied(unsigned channel, unsigned alpha) { return (channel * alpha + 127) / 255; }

}  // namespace

bool ReadSkinPng(std::string_view bytes, int& width, int& height, std::vector<DWORD>& pixels) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() < sizeof kSignature || std::memcmp(data, kSignature, sizeof kSignature) != 0) return false;
  const unsigned char* header = nullptr;
  std::vector<unsigned char> compressed;
  for (size_t at = sizeof kSignature; at + 12 <= bytes.size();) {
    const uint32_t length = BigEndian32(data + at);
    if (length > bytes.size() - at - 12) return false;
    const unsigned char* kind = data + at + 4;
    const unsigned char* body = data + at + 8;
    if (std::memcmp(kind, "IHDR", 4) == 0) {
      if (length != kHeaderBytes) return false;
      header = body;
    } else if (std::memcmp(kind, "IDAT", 4) == 0) {
      compressed.insert(compressed.end(), body, body + length);
    } else if (std::memcmp(kind, "IEND", 4) == 0) {
      break;
    }
    at += 12 + static_cast<size_t>(length);
  }
  if (header == nullptr || compressed.empty()) return false;
  const uint32_t cx = BigEndian32(header);
  const uint32_t cy = BigEndian32(header + 4);
  const unsigned char depth = header[8], colour = header[9], method = header[10], filtering = header[11],
                      interlace = header[12];
  if (cx == 0 || cy == 0 || cx > kMaxSide || cy > kMaxSide || depth != 8 ||
      (colour != kColourRgb && colour != kColourRgba) || method != 0 || filtering != 0 || interlace != 0) {
    return false;
  }
  const size_t pixelBytes = colour == kColourRgba ? 4 : 3;
  const size_t rowBytes = cx * pixelBytes;
  std::vector<unsigned char> raw((rowBytes + 1) * cy);
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = compressed.data();
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = raw.data();
  stream.avail_out = static_cast<uInt>(raw.size());
  const int inflated = inflate(&stream, Z_FINISH);
  const bool whole = inflated == Z_STREAM_END && stream.total_out == raw.size();
  inflateEnd(&stream);
  if (!whole) return false;
  std::vector<DWORD> out(static_cast<size_t>(cx) * cy);
  const unsigned char* prior = nullptr;
  for (uint32_t y = 0; y < cy; ++y) {
    unsigned char* line = raw.data() + y * (rowBytes + 1);
    unsigned char* row = line + 1;
    if (!Unfilter(line[0], row, prior, rowBytes, pixelBytes)) return false;
    DWORD* target = out.data() + static_cast<size_t>(y) * cx;
    for (uint32_t x = 0; x < cx; ++x) {
      const unsigned char* pixel = row + x * pixelBytes;
      const unsigned alpha = pixelBytes == 4 ? pixel[3] : 255;
      target[x] = (DWORD{alpha} << 24) | (Premultiplied(pixel[0], alpha) << 16) |
                  (Premultiplied(pixel[1], alpha) << 8) | Premultiplied(pixel[2], alpha);
    }
    prior = row;
  }
  width = static_cast<int>(cx);
  height = static_cast<int>(cy);
  pixels = std::move(out);
  return true;
}
