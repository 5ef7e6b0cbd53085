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

// Parses into root; true when the whole document was read.
bool ParseInto(const std::string& text, Json::Value& root) {
  try {
    const Json::CharReaderBuilder builder;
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
  if (text.size() >= kMinParsedSize) ParseInto(text, root);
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

int ReadJsonInt(const std::string& text, const char* key, int defaultValue) {
  if (key == nullptr) return defaultValue;
  const std::optional<Json::Value> root = TryParseJson(text);
  if (!root || !root->isObject()) return defaultValue;
  const Json::Value* member = root->find(key, key + std::char_traits<char>::length(key));
  if (member == nullptr || !member->isInt()) return defaultValue;
  return member->asInt();
}
