// Text conversions between UTF-8, UTF-16 and the ANSI code page, and small text helpers.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include <_mingw.h>

// Byte-order marks are stripped as each converter states; no converter ever adds one.
// None of the converters reports an error: a failed conversion gives an empty result.

// UTF-8 to UTF-16. Drops a leading EF BB BF when the input has more than 2 bytes and a
// leading U+FEFF of the result.
std::wstring Utf8ToWide(std::string text);
// UTF-16 to UTF-8. Drops a leading U+FEFF of the input and a leading EF BB BF of a result
// longer than 2 bytes.
std::string WideToUtf8(std::wstring text);
// UTF-16 to the ANSI code page; a leading U+FEFF of the input is dropped. Characters the code
// page lacks become its default character.
std::string WideToAnsi(std::wstring text);
// ANSI code page to UTF-16; a leading U+FEFF of the result is dropped.
std::wstring AnsiToWide(std::string text);

// UTF-8 to UTF-16 without mark handling, or false (output empty) when the bytes are not valid
// UTF-8. Empty input converts to empty.
bool TryUtf8ToWide(const std::string& text, std::wstring& wide);
// The OEM code page (the one DOS-era file names and ZIP item names use) to UTF-16.
std::wstring OemToWide(const std::string& text);

// Zero-terminated inputs; null or empty gives an empty result.
std::wstring Utf8ToWideZ(const char* text);
std::string WideToUtf8Z(const wchar_t* text);
std::wstring AnsiToWideZ(const char* text);

// New zero-terminated arrays, freed by the caller with delete[]; null when the text converts
// to nothing or the conversion fails.
wchar_t* NewWideFromUtf8(const char* text);
char* NewUtf8FromWide(const wchar_t* text);

// Conversions through the COM string support (ANSI code page, no mark handling). Empty input
// gives an empty result; running out of memory throws _com_error(E_OUTOFMEMORY).
std::string WideToAnsiCom(const std::wstring& text);
std::wstring AnsiToWideCom(const std::string& text);

// Copy in which only 'a'..'z' become upper case, so UTF-8 sequences survive; null gives "".
std::string ToUpperAscii(const char* text);

// Pieces between occurrences of the whole, non-empty separator. Empty pieces between separators
// are kept; a trailing separator adds no empty piece; an empty text gives no piece.
std::vector<std::string> SplitA(const std::string& text, const std::string& separator);
std::vector<std::wstring> SplitW(const std::wstring& text, const std::wstring& separator);
// Pieces between any of the characters of separators; empty pieces are never added. With no
// separators the whole text is the only piece; a null or empty text gives no piece.
std::vector<std::wstring> SplitAnyW(const wchar_t* text, const std::wstring& separators);

// Removes leading and trailing blanks (0x20 only) in place; returns the text.
std::string& TrimSpacesA(std::string& text);
// Replaces every occurrence of the non-empty from by to, in place; inserted text is not searched again.
void ReplaceAllW(std::wstring& text, const std::wstring& from, const std::wstring& to);

// Signed decimal number at the start of the text (leading white space allowed); 0 otherwise.
int64_t ParseInt64(const char* text);
std::string FormatInt64(int64_t value);

// printf-style formatting; a null format or an error gives an empty text. FormatW follows the
// Windows convention: %s takes a wide string.
std::string FormatA(const char* format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)));
// The same with the arguments as a va_list.
std::string FormatArgsA(const char* format, va_list args);
std::wstring FormatW(const wchar_t* format, ...);

// Equality of two wide texts without regard to case, by the system's ordinal case folding (the
// rule of file and registry names).
bool EqualsIgnoreCaseW(const std::wstring& a, const std::wstring& b);
