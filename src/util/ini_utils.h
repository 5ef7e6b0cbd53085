// Reading and writing values of INI files through the Windows profile functions.
#pragma once

#include <string>

// Files are named by full path (a bare name would mean the Windows folder). The functions taking
// a path of section and key want "section/key": the first piece is the section, the second the
// key, further pieces are ignored; with fewer than two pieces they read nothing and write nothing.

// The value of key in section; "" when the file, section or key is missing. Values longer than
// 1023 characters are cut to that length.
std::wstring ReadIniString(const std::wstring& file, const std::wstring& section, const std::wstring& key);

// The value at "section/key", or defaultValue when it is missing; at most 259 characters. "" when
// the path has fewer than two pieces, whatever the default.
std::wstring ReadIniValue(const std::wstring& file, const std::wstring& path, const std::wstring& defaultValue);

// The integer at "section/key" as the profile functions read it, or defaultValue when it is
// missing; 0 when the path has fewer than two pieces.
int ReadIniInt(const std::wstring& file, const std::wstring& path, int defaultValue);

// Writes value at "section/key", creating the file, section and key as needed. Whether the write
// succeeded is not reported.
void WriteIniValue(const std::wstring& file, const std::wstring& path, const std::wstring& value);

// Writes value under section/key of the INI file filePath (a full path). True on success.
bool WriteIniString(const std::wstring& section, const std::wstring& key, const std::wstring& value,
                    const std::wstring& filePath);
