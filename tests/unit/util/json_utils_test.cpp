// Tests of JSON parsing, the compact writer and integer reading.
#include "util/json_utils.h"

#include <climits>

#include <gtest/gtest.h>

namespace {

// Checks that parsing accepts one whole JSON document or nothing, and that writing gives one
// compact line ending in a line feed. Failure shows as a null value from ParseJson, as no value
// from TryParseJson and as the caller's default from ReadJsonInt. The writer tests build values
// directly and compare the exact text, so they do not rely on the parser.
TEST(ParseJsonTest, ShortTextsAreNotParsed) {
  EXPECT_TRUE(ParseJson("[1,2").isNull());
  // An empty object is not null to JsonCpp, so this shows that the text is refused although it is
  // valid JSON.
  EXPECT_TRUE(ParseJson("{}").isNull());
  EXPECT_TRUE(ParseJson("").isNull());
}

TEST(ParseJsonTest, GivesExactlyOneWholeDocumentOrNull) {
  const Json::Value complete = ParseJson(R"({"version":"2026.1.0","n":[1,2]})");
  ASSERT_TRUE(complete.isObject());
  EXPECT_EQ(complete["version"].asString(), "2026.1.0");
  EXPECT_EQ(complete["n"].size(), 2u);

  const std::string document = R"({"version":"2026.1.0","init_task":[{"type":"ET_KILLEXE"}]})";
  const struct {
    const char* name;
    // Held as std::string because some cases contain a zero byte, where a C string would end and
    // hide the rest from the parser.
    std::string text;
    bool parses;
  } cases[] = {
      {"document", document, true},
      {"white space around it", " \r\n\t" + document + "\r\n  ", true},
      {"cut document", R"({"a":1,"b":)", false},
      {"spliced list after the document", document + R"("ins_task":[{"type":"ET_UNZIP"}]})", false},
      {"a letter after it", document + "x", false},
      {"a closing brace after it", document + "}", false},
      {"a second document", document + "{}", false},
      {"a zero byte after it", document + std::string(1, '\0'), false},
      {"a zero byte and more after it", document + std::string(1, '\0') + "garbage", false},
      {"a zero byte inside it", R"({"a":"x)" + std::string(1, '\0') + R"("})", false},
      {"not JSON at all", "not json at all", false},
  };
  // Both entry points must agree on each text.
  for (const auto& c : cases) {
    EXPECT_EQ(!ParseJson(c.text).isNull(), c.parses) << c.name;
    EXPECT_EQ(TryParseJson(c.text).has_value(), c.parses) << c.name;
  }
  EXPECT_EQ(ReadJsonInt(R"({"index":3})", "index", -1), 3);
  // The first object alone would give 3; the second one after it makes the whole text invalid,
  // hence the default.
  EXPECT_EQ(ReadJsonInt(R"({"index":3}{"index":4})", "index", -1), -1);
}

TEST(ParseJsonTest, DeepNestingIsAnErrorNotACrash) {
  // The brackets balance, so depth is the one reason to refuse this text.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_FALSE(TryParseJson(deep).has_value());
  ParseJson(deep);  // must return, whatever it read
}

TEST(WriteJsonCompactTest, WritesSortedMembersWithoutWhiteSpace) {
  Json::Value value;
  // Members are added out of order on purpose; the output sorts them by character code, which puts
  // "Name" before "index".
  value["ret"] = 1;
  value["index"] = 12;
  value["Name"] = "b";
  value["list"].append(Json::Value(Json::objectValue));
  value["list"].append("x");
  value["list"].append(Json::Value(Json::arrayValue));
  value["nested"]["z"] = true;
  // A null member is still written, as "a":null, not dropped.
  value["nested"]["a"] = Json::Value();
  value["real"] = 2.5;
  value["negative"] = -3;
  EXPECT_EQ(
      WriteJsonCompact(value),
      R"({"Name":"b","index":12,"list":[{},"x",[]],"negative":-3,"nested":{"a":null,"z":true},"real":2.5,"ret":1})"
      "\n");
}

TEST(WriteJsonCompactTest, LongArraysOfObjectsStayOnOneLine) {
  Json::Value value(Json::arrayValue);
  for (int i = 0; i < 20; ++i) {
    Json::Value drive;
    // Twenty names of 40 letters, A to T, make the array far too long for a writer that wraps by
    // width, and add no white space of their own.
    drive["name"] = std::string(40, static_cast<char>('A' + i));
    drive["free"] = i;
    value.append(drive);
  }
  const std::string text = WriteJsonCompact(value);
  // On empty text size() - 1 would wrap round to npos and match a failed find, so the last check
  // would pass by mistake.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_of(" \t\r"), std::string::npos);
  EXPECT_EQ(text.find('\n'), text.size() - 1);
}

TEST(WriteJsonCompactTest, PassesUtf8ThroughAndEscapesOnlyWhatJsonNeeds) {
  Json::Value value;
  value["msg"] = "\xE5\xAE\x89\xE8\xA3\x85";  // 安装
  value["path"] = "C:\\QOR \"x\"/y";
  value["ctl"] = std::string("a\nb\tc\x01", 6);
  EXPECT_EQ(WriteJsonCompact(value),
            "{\"ctl\":\"a\\nb\\tc\\u0001\",\"msg\":\"\xE5\xAE\x89\xE8\xA3\x85\","
            "\"path\":\"C:\\\\QOR \\\"x\\\"/y\"}\n");
}

TEST(WriteJsonCompactTest, EmptyContainersAndScalars) {
  EXPECT_EQ(WriteJsonCompact(Json::Value(Json::objectValue)), "{}\n");
  EXPECT_EQ(WriteJsonCompact(Json::Value(Json::arrayValue)), "[]\n");
  EXPECT_EQ(WriteJsonCompact(Json::Value("t")), "\"t\"\n");
  EXPECT_EQ(WriteJsonCompact(Json::Value()), "null\n");
}

// 3.0 counts as whole and 3.5 does not; 2147483648 is one above INT_MAX, while INT_MIN still fits.
// Text and booleans are not converted. Every refusal gives the default, here -1.
TEST(ReadJsonIntTest, ReadsOnlyWholeNumbersInRange) {
  struct Case {
    const char* name;
    const char* text;
    int expected;
  } cases[] = {
      {"integer", R"({"index":3,"ret":1})", 3},
      {"real without fraction", R"({"index":3.0})", 3},
      {"real with fraction", R"({"index":3.5})", -1},
      {"text", R"({"index":"3"})", -1},
      {"boolean", R"({"index":true})", -1},
      {"missing", R"({"ret":1})", -1},
      {"too large", R"({"index":2147483648})", -1},
      {"smallest", R"({"index":-2147483648})", INT_MIN},
      {"not an object", "[3]", -1},
      {"broken", R"({"index":3)", -1},
      {"empty", "", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadJsonInt(c.text, "index", -1), c.expected) << c.name;
}

}  // namespace
