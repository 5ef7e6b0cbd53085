// The installer's texts: one language table from the resources, chosen once from the user's
// locale, and lookup by key.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

// How a language code is served: the table's resource number and whether the C run-time locale
// is switched to simplified Chinese.
struct LanguageTableChoice {
  uint16_t resourceId;
  bool chineseLocale;
};
// "cn" -> 141 with the Chinese locale, "ct" -> 142 with the Chinese locale, "en" -> 143,
// "jp" -> 144; any other code is served like "en".
LanguageTableChoice LanguageTableFor(const std::string& languageCode);

class LanguageSetting {
 public:
  // The resource number of the table for the user's language; sets the C run-time locale for
  // the Chinese tables.
  static uint16_t GetLanguageFile();
};

// The loaded language table.
class Install {
 public:
  // Loads the table chosen by LanguageSetting; a table that does not parse leaves it empty.
  void ReadInstallInfo();
  // Loads the table from text (resourceId names it in the log line); an unparsable text leaves
  // the table empty.
  void LoadTable(const std::string& text, int resourceId);
  // The text of key (UTF-16), or "" for an empty key, a missing key or an empty table.
  std::wstring Text(const std::string& key) const;

 private:
  Json::Value m_table;
};

// The process's table object, created and loaded on the first call (on the UI thread, before any
// worker starts); never freed.
Install& GetInstallInfo();
// The text of key in the process's table, or "".
std::wstring GetLanguageText(const std::string& key);
