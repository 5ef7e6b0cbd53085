// JSON parsing and the compact JSON form every document the installer writes takes.
#include "util/json_utils.h"

#include <exception>
#include <memory>
#include <sstream>

#include <json/reader.h>
#include <json/writer.h>

namespace {

// Shorter texts cannot hold a document worth reading; callers treat null as failure.
constexpr size_t kMinParsedSize = 5;

// Parses into root; true when the text is exactly one document. Anything after it but white space
// fails, and so does a zero byte anywhere (the reader would take it for the end of the text): a
// task file cut and spliced must not load as its first part.
bool ParseInto(const std::string& text, Json::Value& root) {
  if (text.find('\0') != std::string::npos) return false;
  try {
    Json::CharReaderBuilder builder;
    builder["failIfExtra"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

Json::Value ParseJson(const std::string& text) {
  Json::Value root;
  // A part of a document is no document: callers would act on its first lists alone.
  if (text.size() < kMinParsedSize || !ParseInto(text, root)) return Json::Value();
  return root;
}

std::optional<Json::Value> TryParseJson(const std::string& text) {
  Json::Value root;
  if (text.empty() || !ParseInto(text, root)) return std::nullopt;
  return root;
}

std::string WriteJsonCompact(const Json::Value& value) {
  try {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    std::ostringstream out;
    const std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
    if (writer->write(value, &out) != 0) return {};
    out << '\n';
    return out.str();
  } catch (const std::exception&) {
    return {};
  }
}

std::string JsonValueText(const Json::Value& value) {
  switch (value.type()) {
    case Json::stringValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::booleanValue:
      return value.asString();
    default:
      return {};
  }
}

std::string JsonMemberText(const Json::Value& object, const char* name) {
  if (!object.isObject() || name == nullptr) return {};
  const Json::Value* member = object.find(name, name + std::char_traits<char>::length(name));
  return member != nullptr ? JsonValueText(*member) : std::string();
}

int ReadJsonInt(const std::string& text, const char* key, int defaultValue) {
  if (key == nullptr) return defaultValue;
  const std::optional<Json::Value> root = TryParseJson(text);
  if (!root || !root->isObject()) return defaultValue;
  const Json::Value* member = root->find(key, key + std::char_traits<char>::length(key));
  if (member == nullptr || !member->isInt()) return defaultValue;
  return member->asInt();
}
