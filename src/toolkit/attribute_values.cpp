// Parsing of the attribute values of the skin's window descriptions.
#include "toolkit/attribute_values.h"

#include <cerrno>
#include <climits>
#include <cwchar>
#include <vector>

namespace {

// The integers of a comma-separated list; nullopt when any piece is not an integer.
std::optional<std::vector<int>> ParseIntList(const std::wstring& text) {
  // An empty piece fails the whole list, so "4,,8" and "1,2," give nullopt rather than a zero or a
  // shorter list.
  std::vector<int> values;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(L',', start);
    // Without a further comma the count is npos, which takes the rest of the text as the last
    // piece.
    const std::optional<int> value = ParseInt(text.substr(start, comma == std::wstring::npos ? comma : comma - start));
    if (!value) return std::nullopt;
    values.push_back(*value);
    if (comma == std::wstring::npos) return values;
    start = comma + 1;
  }
}

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

}  // namespace

std::optional<int> ParseInt(const std::wstring& text) {
  size_t first = text.find_first_not_of(L' ');
  size_t last = text.find_last_not_of(L' ');
  // Empty text and text of spaces alone both end here, before substr could be given npos as its
  // start.
  if (first == std::wstring::npos) return std::nullopt;
  const std::wstring trimmed = text.substr(first, last - first + 1);
  wchar_t* end = nullptr;
  // wcstol sets errno on overflow but does not reset it on success, so a leftover value would
  // reject a good number.
  errno = 0;
  const long value = std::wcstol(trimmed.c_str(), &end, 10);
  // In turn: no digits at all, leftover characters as in "12px", a value too big for long, and one
  // that fits long but not int.
  if (end == trimmed.c_str() || *end != L'\0' || errno != 0 || value < INT_MIN || value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}

std::optional<bool> ParseBool(const std::wstring& text) {
  if (_wcsicmp(text.c_str(), L"true") == 0) return true;
  if (_wcsicmp(text.c_str(), L"false") == 0) return false;
  return std::nullopt;
}

std::optional<RECT> ParseRect(const std::wstring& text) {
  const auto values = ParseIntList(text);
  if (!values || values->size() != 4) return std::nullopt;
  return RECT{(*values)[0], (*values)[1], (*values)[2], (*values)[3]};
}

std::optional<SIZE> ParseSize(const std::wstring& text) {
  const auto values = ParseIntList(text);
  if (!values || values->size() != 2) return std::nullopt;
  return SIZE{(*values)[0], (*values)[1]};
}

std::optional<DWORD> ParseColor(const std::wstring& text) {
  // Checking the length first makes text[0] valid and limits the value to the eight digits a DWORD
  // holds.
  if ((text.size() != 7 && text.size() != 9) || text[0] != L'#') return std::nullopt;
  DWORD value = 0;
  for (size_t i = 1; i < text.size(); ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0) return std::nullopt;
    // Each digit pushes the earlier ones up four bits: "#102030" becomes 0x102030, and the return
    // adds full alpha to give 0xFF102030.
    value = (value << 4) | static_cast<DWORD>(digit);
  }
  return text.size() == 7 ? (0xFF000000u | value) : value;
}

std::wstring TooltipText(const std::wstring& text) {
  std::wstring result;
  size_t start = 0;
  // For "a<n>b" the mark is found at 1, "a" and the break are appended, and start moves to 4, past
  // the three characters of the mark; the tail "b" is added after the loop.
  for (size_t found; (found = text.find(L"<n>", start)) != std::wstring::npos; start = found + 3) {
    result.append(text, start, found - start).append(L"\r\n");
  }
  return result.append(text, start, std::wstring::npos);
}
