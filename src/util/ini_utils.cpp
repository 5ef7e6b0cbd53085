// Reading and writing values of INI files through the Windows profile functions.
#include "util/ini_utils.h"

#include <windows.h>

#include <vector>

#include "util/string_utils.h"

namespace {

// Reads and writes values of INI files, taking the place either as a separate section and key or
// as one "section/key" text. The text form is split first, and a failed split ends the call before
// the file is touched. String reads meet in one helper that owns the buffer and trims it to the
// length read. Nothing is kept here between calls.
constexpr DWORD kIniStringChars = 1024;
// MAX_PATH is 260 and the terminating null takes one place, which leaves 259 characters for the
// value.
constexpr DWORD kIniValueChars = MAX_PATH;
constexpr wchar_t kPathSeparator[] = L"/";

struct SectionAndKey {
  std::wstring section;
  std::wstring key;
};

// The section and key of "section/key"; false when the path has fewer than two pieces.
bool SplitIniPath(const std::wstring& path, SectionAndKey& parts) {
  const std::vector<std::wstring> pieces = SplitW(path, kPathSeparator);
  if (pieces.size() < 2) return false;
  parts.section = pieces[0];
  parts.key = pieces[1];
  return true;
}

std::wstring ReadProfileString(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                               const std::wstring& defaultValue, DWORD bufferChars) {
  std::wstring buffer(bufferChars, L'\0');
  const DWORD length = GetPrivateProfileStringW(section.c_str(), key.c_str(), defaultValue.c_str(), buffer.data(),
                                                bufferChars, file.c_str());
  // The returned length leaves out the terminating null, so a cut value in a 260-character buffer
  // reports 259. The other branch keeps the resize inside the buffer; bufferChars must be at least
  // 1, or the subtraction would wrap round.
  buffer.resize(length < bufferChars ? length : bufferChars - 1);
  return buffer;
}

}  // namespace

std::wstring ReadIniString(const std::wstring& file, const std::wstring& section, const std::wstring& key) {
  return ReadProfileString(file, section, key, L"", kIniStringChars);
}

std::wstring ReadIniValue(const std::wstring& file, const std::wstring& path, const std::wstring& defaultValue) {
  SectionAndKey parts;
  if (!SplitIniPath(path, parts)) return {};
  return ReadProfileString(file, parts.section, parts.key, defaultValue, kIniValueChars);
}

int ReadIniInt(const std::wstring& file, const std::wstring& path, int defaultValue) {
  SectionAndKey parts;
  if (!SplitIniPath(path, parts)) return 0;
  // The profile function returns an unsigned number. The cast brings negative values back: a
  // default of -1 returns as 4294967295 and becomes -1 again.
  return static_cast<int>(GetPrivateProfileIntW(parts.section.c_str(), parts.key.c_str(), defaultValue, file.c_str()));
}

void WriteIniValue(const std::wstring& file, const std::wstring& path, const std::wstring& value) {
  SectionAndKey parts;
  if (!SplitIniPath(path, parts)) return;
  // An empty value is stored as an empty text. Only a null pointer would remove the key, and
  // c_str() never gives one.
  WritePrivateProfileStringW(parts.section.c_str(), parts.key.c_str(), value.c_str(), file.c_str());
}

bool WriteIniString(const std::wstring& section, const std::wstring& key, const std::wstring& value,
                    const std::wstring& filePath) {
  return WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), filePath.c_str()) != FALSE;
}
