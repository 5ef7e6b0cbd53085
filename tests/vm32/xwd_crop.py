"""Crops a rectangle out of an XWD screen dump (Xvfb's -fbdir frame buffer) into a PNG file.

Usage: xwd_crop.py XWD_FILE X Y WIDTH HEIGHT OUT.png
The dump's 24-bit screen is stored as 32-bit pixels, whatever its depth field says.
"""
import struct
import sys
import zlib


def read_pixels(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, colors = fields[7], fields[11], fields[12], fields[19]
    if bits_per_pixel != 32:
        sys.exit("xwd_crop: %d bits per pixel is not supported" % bits_per_pixel)
    start = header_size + colors * 12
    return data[start:], width, height, bytes_per_line, byte_order


def png(width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def main():
    path, x, y, w, h, out = sys.argv[1], *map(int, sys.argv[2:6]), sys.argv[6]
    pixels, width, height, stride, byte_order = read_pixels(path)
    x, y = max(0, min(x, width - 1)), max(0, min(y, height - 1))
    w, h = min(w, width - x), min(h, height - y)
    rows = []
    for row in range(y, y + h):
        line = pixels[row * stride + x * 4:row * stride + (x + w) * 4]
        if byte_order == 0:  # least significant byte first: B G R X
            rgb = bytearray(w * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
        else:  # X R G B
            rgb = bytearray(w * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[1::4], line[2::4], line[3::4]
        rows.append(bytes(rgb))
    with open(out, "wb") as f:
        f.write(png(w, h, rows))


if __name__ == "__main__":
    main()
