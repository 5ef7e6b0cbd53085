// JSON parsing and the compact JSON form every document the installer writes takes.
#pragma once

#include <optional>
#include <string>

#include <json/value.h>

// Parses UTF-8 text that holds exactly one document (white space around it is allowed). Texts of 4
// bytes or less, a syntax error, content after the document or a zero byte give null; nothing is
// thrown.
Json::Value ParseJson(const std::string& text);

// The whole document, or nullopt when the text is not exactly one document (as ParseJson).
std::optional<Json::Value> TryParseJson(const std::string& text);

// One line with no white space, object members in byte order of their names, UTF-8 passed through
// unescaped (only the quotation mark, the backslash and control characters are escaped) and one
// line feed at the end. Empty text on any failure.
std::string WriteJsonCompact(const Json::Value& value);

// A JSON value as text: a string as it is, a number or boolean as its JSON text, null, an array or
// an object as "".
std::string JsonValueText(const Json::Value& value);
// The named member of a JSON object as JsonValueText; "" when it is missing or object is no object.
std::string JsonMemberText(const Json::Value& object, const char* name);

// The root member key when the text parses and that member is a number that fits a signed 32-bit
// integer (an integer, or a real without fraction); defaultValue otherwise.
int ReadJsonInt(const std::string& text, const char* key, int defaultValue);
