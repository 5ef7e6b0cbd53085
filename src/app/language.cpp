// The installer's language table.
#include "app/language.h"

#include <clocale>
#include <optional>

#include "log/log.h"
#include "resource_ids.h"
#include "telemetry/device_info.h"
#include "util/resource_text.h"
#include "util/json_utils.h"
#include "util/string_utils.h"

namespace {

constexpr char kLanguageResourceType[] = "JSON";
constexpr char kChineseRuntimeLocale[] = "Chinese-simplified";

}  // namespace

LanguageTableChoice LanguageTableFor(const std::string& languageCode) {
  if (languageCode == "cn") return {IDR_LANGUAGE_CN, true};
  if (languageCode == "ct") return {IDR_LANGUAGE_CT, true};
  if (languageCode == "jp") return {IDR_LANGUAGE_JP, false};
  return {IDR_LANGUAGE_EN, false};
}

uint16_t LanguageSetting::GetLanguageFile() {
  const std::string code = GetUserLanguageCode();
  LogNotice("[LanguageSetting::GetLanguageFile] sLanguage: %s", code.c_str());
  const LanguageTableChoice choice = LanguageTableFor(code);
  if (choice.chineseLocale) setlocale(LC_ALL, kChineseRuntimeLocale);
  return choice.resourceId;
}

void Install::ReadInstallInfo() {
  const int resourceId = LanguageSetting::GetLanguageFile();
  LoadTable(ReadResourceText(kLanguageResourceType, resourceId), resourceId);
}

void Install::LoadTable(const std::string& text, int resourceId) {
  std::optional<Json::Value> table = TryParseJson(text);
  if (!table) {
    LogError("Install::ReadInstallInfo  '%d' is bad format!", resourceId);
    m_table = Json::Value();
    return;
  }
  m_table = std::move(*table);
}

std::wstring Install::Text(const std::string& key) const {
  if (key.empty() || !m_table.isObject() || m_table.empty()) return {};
  const Json::Value* member = m_table.find(key.data(), key.data() + key.size());
  if (member == nullptr || !member->isString()) return {};
  return Utf8ToWide(member->asString());
}

Install& GetInstallInfo() {
  static Install* install = [] {
    auto* created = new Install();
    created->ReadInstallInfo();
    return created;
  }();
  return *install;
}

std::wstring GetLanguageText(const std::string& key) { return GetInstallInfo().Text(key); }
