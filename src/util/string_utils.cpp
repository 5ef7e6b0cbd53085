// Text conversions between UTF-8, UTF-16 and the ANSI code page, and small text helpers.
#include "util/string_utils.h"

#include <windows.h>

#include <comdef.h>

#include <climits>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";
constexpr size_t kUtf8MarkSize = 3;
constexpr wchar_t kUtf16Mark = 0xFEFF;
constexpr size_t kInt64TextSize = 256;

// The three mark bytes alone already count, so a text that is nothing but a mark ends up empty.
bool StartsWithUtf8Mark(const std::string& text) {
  return text.size() > 2 && text.compare(0, kUtf8MarkSize, kUtf8Mark) == 0;
}

// At most one mark goes; a second U+FEFF behind it stays as text.
void DropLeadingUtf16Mark(std::wstring& text) {
  if (!text.empty() && text.front() == kUtf16Mark) text.erase(0, 1);
}

// Converts bytes of the given code page to UTF-16, asking the system for the exact size first.
std::wstring BytesToWide(UINT codePage, const std::string& bytes) {
  // The system call takes the length as an int and rejects 0, so a longer text is refused here
  // instead of having its size cut down by the cast.
  if (bytes.empty() || bytes.size() > INT_MAX) return {};
  const int size = static_cast<int>(bytes.size());
  // With no output buffer the call only returns the number of UTF-16 units needed. The explicit
  // length means no terminator is counted and embedded zeros convert like other characters: the
  // UTF-8 bytes 41 C3 A9 need 2 units.
  const int needed = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring result(static_cast<size_t>(needed), L'\0');
  const int written = MultiByteToWideChar(codePage, 0, bytes.data(), size, result.data(), needed);
  if (written <= 0) return {};
  result.resize(static_cast<size_t>(written));
  return result;
}

std::string WideToBytes(UINT codePage, const std::wstring& text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int size = static_cast<int>(text.size());
  // The last two arguments must stay null: for CP_UTF8 the call fails when a default character or
  // a used-default flag is passed.
  const int needed = WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string result(static_cast<size_t>(needed), '\0');
  const int written = WideCharToMultiByte(codePage, 0, text.data(), size, result.data(), needed, nullptr, nullptr);
  if (written <= 0) return {};
  result.resize(static_cast<size_t>(written));
  return result;
}

// Shared body of SplitA and SplitW. An empty separator makes the whole text one piece, because
// find would otherwise match it at every position.
template <typename Char>
std::vector<std::basic_string<Char>> SplitWhole(const std::basic_string<Char>& text,
                                                const std::basic_string<Char>& separator) {
  std::vector<std::basic_string<Char>> pieces;
  if (separator.empty()) {
    if (!text.empty()) pieces.push_back(text);
    return pieces;
  }
  size_t start = 0;
  // Each search resumes just past the previous separator, so matches never overlap: "aaa" split by
  // "aa" gives "" and "a".
  for (size_t hit = text.find(separator); hit != std::basic_string<Char>::npos; hit = text.find(separator, start)) {
    pieces.push_back(text.substr(start, hit - start));
    start = hit + separator.size();
  }
  // Only a non-empty rest is added. "a,,b," split by "," leaves start at 5, the text's size, so
  // the pieces are "a", "" and "b".
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace

// Marks are checked on both sides of the conversion, so a doubled mark disappears entirely: the
// first goes as three bytes, the second as the U+FEFF it converts to. Malformed bytes do not fail
// here, unlike in TryUtf8ToWide.
std::wstring Utf8ToWide(std::string text) {
  if (StartsWithUtf8Mark(text)) text.erase(0, kUtf8MarkSize);
  std::wstring result = BytesToWide(CP_UTF8, text);
  DropLeadingUtf16Mark(result);
  return result;
}

std::string WideToUtf8(std::wstring text) {
  DropLeadingUtf16Mark(text);
  std::string result = WideToBytes(CP_UTF8, text);
  if (StartsWithUtf8Mark(result)) result.erase(0, kUtf8MarkSize);
  return result;
}

std::string WideToAnsi(std::wstring text) {
  DropLeadingUtf16Mark(text);
  return WideToBytes(CP_ACP, text);
}

std::wstring AnsiToWide(std::string text) {
  std::wstring result = BytesToWide(CP_ACP, text);
  DropLeadingUtf16Mark(result);
  return result;
}

wchar_t* NewWideFromUtf8(const char* text) {
  if (text == nullptr) return nullptr;
  // Length -1 converts up to and including the terminator, so needed counts it. An empty text
  // therefore needs 1 and gives an array holding just the terminator, not null.
  const int needed = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (needed <= 0) return nullptr;
  // The nothrow form turns lack of memory into a null result, which callers must expect anyway.
  // The array is zeroed and one element longer than needed, so it is terminated whatever the
  // conversion writes.
  auto* result = new (std::nothrow) wchar_t[needed + 1]();
  if (result == nullptr) return nullptr;
  if (MultiByteToWideChar(CP_UTF8, 0, text, -1, result, needed) <= 0) {
    delete[] result;
    return nullptr;
  }
  return result;
}

char* NewUtf8FromWide(const wchar_t* text) {
  if (text == nullptr) return nullptr;
  const int needed = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return nullptr;
  auto* result = new (std::nothrow) char[needed + 1]();
  if (result == nullptr) return nullptr;
  if (WideCharToMultiByte(CP_UTF8, 0, text, -1, result, needed, nullptr, nullptr) <= 0) {
    delete[] result;
    return nullptr;
  }
  return result;
}

// Strict counterpart of Utf8ToWide: MB_ERR_INVALID_CHARS makes a malformed sequence fail the
// sizing call. The output is cleared first, so no earlier content survives a failure.
bool TryUtf8ToWide(const std::string& text, std::wstring& wide) {
  wide.clear();
  if (text.empty()) return true;
  if (text.size() > INT_MAX) return false;
  const int size = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (needed <= 0) return false;
  wide.resize(static_cast<size_t>(needed));
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), needed) != needed) {
    wide.clear();
    return false;
  }
  return true;
}

std::wstring OemToWide(const std::string& text) { return BytesToWide(CP_OEMCP, text); }

std::wstring Utf8ToWideZ(const char* text) {
  // The array form of unique_ptr matches the new[] in NewWideFromUtf8, and frees the array even if
  // building the string throws.
  std::unique_ptr<wchar_t[]> converted(NewWideFromUtf8(text));
  return converted ? std::wstring(converted.get()) : std::wstring();
}

std::string WideToUtf8Z(const wchar_t* text) {
  std::unique_ptr<char[]> converted(NewUtf8FromWide(text));
  return converted ? std::string(converted.get()) : std::string();
}

std::wstring AnsiToWideZ(const char* text) {
  if (text == nullptr) return {};
  const int needed = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (needed <= 0) return {};
  std::unique_ptr<wchar_t[]> converted(new (std::nothrow) wchar_t[needed + 1]());
  if (!converted) return {};
  // The result needs no check: the buffer starts zeroed, and a failure that writes nothing reads
  // as an empty string.
  MultiByteToWideChar(CP_ACP, 0, text, -1, converted.get(), needed);
  const wchar_t* start = converted.get();
  if (*start == kUtf16Mark) ++start;
  return std::wstring(start);
}

std::string WideToAnsiCom(const std::wstring& text) {
  if (text.empty()) return {};
  // Built from c_str(), so the text ends at its first embedded zero, unlike in WideToAnsi, which
  // passes the length.
  _bstr_t converted(text.c_str());
  // The pointer refers to memory that converted owns, so the bytes are copied out before it goes
  // out of scope.
  const char* bytes = converted;
  return bytes != nullptr ? std::string(bytes) : std::string();
}

std::wstring AnsiToWideCom(const std::string& text) {
  if (text.empty()) return {};
  _bstr_t converted(text.c_str());
  const wchar_t* wide = converted;
  return wide != nullptr ? std::wstring(wide) : std::wstring();
}

std::string ToUpperAscii(const char* text) {
  if (text == nullptr) return {};
  std::string result(text);
  for (char& c : result) {
    // Bytes of multi-byte UTF-8 sequences lie outside 'a'..'z' whether char is signed or not, and
    // no locale is consulted.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

std::vector<std::string> SplitA(const std::string& text, const std::string& separator) {
  return SplitWhole(text, separator);
}

std::vector<std::wstring> SplitW(const std::wstring& text, const std::wstring& separator) {
  return SplitWhole(text, separator);
}

std::vector<std::wstring> SplitAnyW(const wchar_t* text, const std::wstring& separators) {
  std::vector<std::wstring> pieces;
  if (text == nullptr || *text == L'\0') return pieces;
  const std::wstring whole(text);
  if (separators.empty()) {
    pieces.push_back(whole);
    return pieces;
  }
  // Start always rests on a character that is no separator, so no piece can be empty. For ";a;;b;"
  // with ";" it takes the values 1 and 4, giving "a" and "b", then npos ends the loop.
  size_t start = whole.find_first_not_of(separators);
  while (start != std::wstring::npos) {
    const size_t end = whole.find_first_of(separators, start);
    pieces.push_back(whole.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
    start = end == std::wstring::npos ? end : whole.find_first_not_of(separators, end);
  }
  return pieces;
}

std::string& TrimSpacesA(std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    text.clear();
    return text;
  }
  // A non-blank character exists by now, so find_last_not_of cannot return npos. For "  ab " first
  // is 2 and the tail is cut from 4, then the two leading blanks go.
  text.erase(text.find_last_not_of(' ') + 1);
  text.erase(0, first);
  return text;
}

void ReplaceAllW(std::wstring& text, const std::wstring& from, const std::wstring& to) {
  if (from.empty()) return;
  // Continuing after the inserted text is what ends the loop when to contains from, as in
  // replacing "a" by "aa".
  for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

int64_t ParseInt64(const char* text) {
  int64_t value = 0;
  // Reading stops at the first character that does not fit, so "12abc" gives 12. A result of 0 can
  // mean either a real zero or no number.
  if (text == nullptr || std::sscanf(text, "%" SCNd64, &value) != 1) return 0;
  return value;
}

std::string FormatInt64(int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters and a terminator, so the text is
  // never cut.
  char buffer[kInt64TextSize] = {};
  std::snprintf(buffer, sizeof buffer, "%" PRId64, value);
  return buffer;
}

std::string FormatArgsA(const char* format, va_list args) {
  std::string result;
  if (format == nullptr) return result;
  va_list sizing;
  // Formatting uses up a va_list, so the sizing pass works on a copy and args stays fresh for the
  // real pass.
  va_copy(sizing, args);
  const int needed = std::vsnprintf(nullptr, 0, format, sizing);
  va_end(sizing);
  if (needed > 0) {
    std::string buffer(static_cast<size_t>(needed), '\0');
    // The extra 1 lets the terminator land on the string's own closing zero; without it the last
    // character would be lost.
    if (std::vsnprintf(buffer.data(), buffer.size() + 1, format, args) > 0) result = std::move(buffer);
  }
  return result;
}

std::string FormatA(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = FormatArgsA(format, args);
  va_end(args);
  return result;
}

std::wstring FormatW(const wchar_t* format, ...) {
  std::wstring result;
  if (format == nullptr) return result;
  va_list args;
  va_start(args, format);
  va_list sizing;
  va_copy(sizing, args);
  // The run time's own wide formatter, so that %s takes a wide string as everywhere on Windows.
  const int needed = _vscwprintf(format, sizing);
  va_end(sizing);
  // A negative size is a format error and 0 an empty text; both leave result empty.
  if (needed > 0) {
    std::wstring buffer(static_cast<size_t>(needed), L'\0');
    if (_vsnwprintf(buffer.data(), buffer.size() + 1, format, args) > 0) result = std::move(buffer);
  }
  va_end(args);
  return result;
}

bool EqualsIgnoreCaseW(const std::wstring& a, const std::wstring& b) {
  // Ordinal folding maps unit by unit and never changes the length, so texts of different size
  // cannot be equal.
  if (a.size() != b.size() || a.size() > INT_MAX) return false;
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}
