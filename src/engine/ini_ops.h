// INI configuration operations of the task engine: values and sections of the product's INI
// files, and the display language record.
#pragma once

#include <windows.h>

#include <string>

// The product's code for a Windows display language: "ct" for Chinese (Taiwan, Hong Kong,
// Singapore), "jp" for Japanese, "cn" for Chinese (PRC), "en" for any other.
const wchar_t* UiLanguageCode(LANGID languageId);

// The INI operations (gathered into CPubInst). Paths must be absolute: the profile functions read
// a bare file name as one in the Windows folder.
class CIniOps {
 public:
  // Writes value under section and key of an existing INI file. False, with an ERROR line and no
  // file created, when iniPath is empty, not absolute or not an existing file; false when the
  // write fails.
  static bool DoWriteConfig(const std::wstring& iniPath, const std::wstring& section, const std::wstring& key,
                            const std::wstring& value);

  // Removes a section with all its keys from an existing INI file (a missing section counts as
  // removed). False as DoWriteConfig.
  static bool DoDelConfigGroup(const std::wstring& iniPath, const std::wstring& section);

  // Writes UiLanguageCode of the user's display language under "Language", "language" of iniPath,
  // creating the file when missing. Nothing is written for a path that is not absolute; the
  // outcome is not reported.
  static void DoWriteUiLanguage(const std::wstring& iniPath);
};
