// Parsing of the attribute values of the skin's window descriptions: numbers, rectangles, sizes,
// colours and switches. Pure functions over text.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

// A decimal integer, optionally signed, with nothing else around it; nullopt otherwise.
std::optional<int> ParseInt(const std::wstring& text);

// "true" or "false" (any case); nullopt otherwise.
std::optional<bool> ParseBool(const std::wstring& text);

// Four integers "left,top,right,bottom"; nullopt when there are not exactly four.
std::optional<RECT> ParseRect(const std::wstring& text);

// Two integers "cx,cy"; nullopt when there are not exactly two.
std::optional<SIZE> ParseSize(const std::wstring& text);

// "#AARRGGBB" or "#RRGGBB" (opaque) as 0xAARRGGBB; nullopt for anything else.
std::optional<DWORD> ParseColor(const std::wstring& text);

// A tooltip as the skin writes it: each "<n>" becomes a line break ("\r\n").
std::wstring TooltipText(const std::wstring& text);
