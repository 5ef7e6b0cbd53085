// INI configuration operations of the task engine: values and sections of the product's INI
// files, and the display language record.
#include "engine/ini_ops.h"

#include "engine/file_ops.h"
#include "log/log.h"
#include "util/file_utils.h"
#include "util/string_utils.h"

namespace {

constexpr wchar_t kLanguageSection[] = L"Language";
constexpr wchar_t kLanguageKey[] = L"language";

// An INI file the two task operations may change: they never create one.
bool IsExistingIniFile(const std::wstring& iniPath) {
  return !iniPath.empty() && IsAbsolutePathW(iniPath) && FileExistsW(iniPath);
}

}  // namespace

const wchar_t* UiLanguageCode(LANGID languageId) {
  switch (languageId) {
    case 1028:  // Chinese (Taiwan)
    case 3076:  // Chinese (Hong Kong)
    case 4100:  // Chinese (Singapore)
      return L"ct";
    case 1041:  // Japanese
      return L"jp";
    case 2052:  // Chinese (PRC)
      return L"cn";
    default:
      return L"en";
  }
}

bool CIniOps::DoWriteConfig(const std::wstring& iniPath, const std::wstring& section, const std::wstring& key,
                            const std::wstring& value) {
  if (!IsExistingIniFile(iniPath)) {
    LogError("[CPubInst::DoWriteConfig] strFilePath=%s", WideToUtf8(iniPath).c_str());
    return false;
  }
  return ::WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), iniPath.c_str()) != FALSE;
}

bool CIniOps::DoDelConfigGroup(const std::wstring& iniPath, const std::wstring& section) {
  if (!IsExistingIniFile(iniPath)) {
    LogError("[CPubInst::DoDelConfigGroup] strFilePath=%s", WideToUtf8(iniPath).c_str());
    return false;
  }
  // No key: the profile function's form that removes the whole section.
  return ::WritePrivateProfileStringW(section.c_str(), nullptr, nullptr, iniPath.c_str()) != FALSE;
}

void CIniOps::DoWriteUiLanguage(const std::wstring& iniPath) {
  if (!IsAbsolutePathW(iniPath)) return;
  ::WritePrivateProfileStringW(kLanguageSection, kLanguageKey, UiLanguageCode(::GetUserDefaultUILanguage()),
                               iniPath.c_str());
}
