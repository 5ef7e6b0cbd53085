// A reader for the PNG pictures the skin is drawn with: 8 bits per channel, RGB or RGBA, not
// interlaced. Anything else is left to GDI+.
#pragma once

#include <windows.h>

#include <string_view>
#include <vector>

// The picture of bytes as premultiplied BGRA pixels (the layout of GDI+'s PixelFormat32bppPARGB),
// row by row from the top; false, with nothing set, for a PNG of another kind, one whose data is
// cut or damaged, or bytes that are no PNG.
bool ReadSkinPng(std::string_view bytes, int& width, int& height, std::vector<DWORD>& pixels);
