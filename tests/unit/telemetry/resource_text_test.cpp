// Tests of the resources the program carries, read with the resource readers (the installer's
// resource script is linked in).
#include "util/resource_text.h"

#include <gtest/gtest.h>

#include <json/value.h>

#include "build_config.h"
#include "resource_ids.h"
#include "temp_folder.h"
#include "util/json_utils.h"

namespace {

// Checks the resources linked into the test program, both as returned text and as files written to
// disk. Each text is fetched by type name and number, then compared byte for byte or parsed as
// JSON so that single members can be checked. Several expected values are build macros, so they
// follow the configuration. A resource that cannot be found shows up as an empty string from the
// reader and as false from the file writer.
TEST(ResourceTextTest, ConfigurationMembersInTheirOrder) {
  const std::string config = ReadResourceText("CONFIG", IDR_INSTALL_CONFIG);
  const std::optional<Json::Value> parsed = TryParseJson(config);
  ASSERT_TRUE(parsed && parsed->isObject()) << config;
  EXPECT_EQ((*parsed)["LogSer"].asString(), QOR_TEST_LOG_SERVER_URL);
  EXPECT_EQ((*parsed)["curversion"].asString(), QOR_PRODUCT_VERSION);
  EXPECT_TRUE((*parsed)[QOR_PRODUCT_VERSION]["path_cn"].isString());
  size_t previous = 0;
  // The search runs on the raw text because a parsed Json::Value no longer tells the order of
  // members. Each pattern ends in a colon directly after the quote, so the text must have no blank
  // there. The first member must also lie past offset 0, which the opening brace ensures.
  for (const char* member : {"\"language\":", "\"curversion\":", "\"pack_type\":", "\"dtime\":", "\"defsetuppath\":",
                             "\"LogSer\":", "\"" QOR_PRODUCT_VERSION "\":"}) {
    const size_t at = config.find(member);
    ASSERT_NE(at, std::string::npos) << member;
    EXPECT_GT(at, previous) << member << " out of order";
    previous = at;
  }
}

TEST(ResourceTextTest, ChannelCodeIsExactlyTheSettingsBytes) {
  // The whole string is compared, so even a trailing line feed in the resource fails the test.
  EXPECT_EQ(ReadResourceText("RPACHANNELNAMECODE", IDR_CHANNEL_CODE), QOR_TEST_CHANNEL_CODE);
}

TEST(ResourceTextTest, LanguageTables) {
  const struct {
    int id;
    const char* code;
  } tables[] = {{IDR_LANGUAGE_CN, "cn"}, {IDR_LANGUAGE_CT, "ct"}, {IDR_LANGUAGE_EN, "en"}, {IDR_LANGUAGE_JP, "jp"}};
  // Keeps the tables for the comparisons after the loop. A failed ASSERT leaves the test, so those
  // run only with all four present.
  std::map<std::string, Json::Value> parsed;
  for (const auto& table : tables) {
    const std::string text = ReadResourceText("JSON", table.id);
    const std::optional<Json::Value> json = TryParseJson(text);
    ASSERT_TRUE(json && json->isObject()) << table.code;
    // "language" is the first member and names the table.
    EXPECT_EQ(text.find("\"language\""), text.find('"')) << table.code;
    EXPECT_EQ((*json)["language"].asString(), table.code);
    for (const std::string& key : json->getMemberNames()) {
      EXPECT_TRUE((*json)[key].isString()) << table.code << " " << key;
    }
    parsed[table.code] = *json;
  }
  // Every key the installer asks for is in the Chinese table, all but the window title in English.
  for (const std::string& key : parsed["cn"].getMemberNames()) {
    EXPECT_EQ(parsed["en"].isMember(key), key != "RPAMiniInstall_Title") << key;
  }
  // Counts "language" too. The size is taken before the lookups below because operator[] on a
  // non-const Json::Value adds a null member for a missing key.
  EXPECT_EQ(parsed["cn"].size(), 68u);
  EXPECT_EQ(
      parsed["cn"]["RPAInstall_Mini_FailureMsg"].asString(),
      "\xE4\xB8\x8B\xE8\xBD\xBD\xE5\xA4\xB1\xE8\xB4\xA5\xEF\xBC\x81\xE7\xBD\x91\xE7\xBB\x9C\xE5\xAD\x98\xE5\x9C\xA8"
      "\xE5\xBC\x82\xE5\xB8\xB8\xEF\xBC\x8C\xE8\xAF\xB7\xE6\xA3\x80\xE6\x9F\xA5\xE6\x82\xA8\xE7\x9A\x84\xE7\xBD\x91"
      "\xE7\xBB\x9C\xE6\x98\xAF\xE5\x90\xA6\xE7\x95\x85\xE9\x80\x9A~");
  EXPECT_EQ(parsed["en"]["RPAInstall_Label_cf_package_execpre_error"].asString(),
            "Failure cause: Failed to execute the pre-installation task.");
  // The partial tables: the Japanese locale's table carries the traditional Chinese texts.
  EXPECT_LT(parsed["ct"].size(), parsed["cn"].size());
  for (const std::string& key : parsed["jp"].getMemberNames()) {
    // "language" differs by design: "jp" in one table, "ct" in the other.
    if (key != "language") {
      EXPECT_EQ(parsed["jp"][key], parsed["ct"][key]) << key;
    }
  }
}

TEST(ResourceTextTest, MissingResourcesGiveNothing) {
  EXPECT_EQ(ReadResourceText("JSON", 140), "");
  EXPECT_EQ(ReadResourceText("NOSUCHTYPE", IDR_INSTALL_CONFIG), "");
  EXPECT_EQ(ReadResourceText(nullptr, IDR_INSTALL_CONFIG), "");
}

// A suite of its own, since GoogleTest wants one fixture class per suite and the tests above use
// none.
class ReleaseResourceTest : public TempFolderTest {};

TEST_F(ReleaseResourceTest, WritesTheResourceBytesOverAnExistingFile) {
  // The old content is long on purpose: with a shorter resource, writing without truncating would
  // leave a tail of 'o' bytes.
  WriteBytes(Path(L"config.json"), std::string(100000, 'o'));
  ASSERT_TRUE(ReleaseResourceToFile(IDR_INSTALL_CONFIG, "CONFIG", Path(L"config.json")));
  EXPECT_EQ(ReadBytes(Path(L"config.json")), ReadResourceText("CONFIG", IDR_INSTALL_CONFIG));

  // Three ways to fail: no such resource, a folder in the file's place, and parent folders that do
  // not exist and are not created.
  EXPECT_FALSE(ReleaseResourceToFile(140, "JSON", Path(L"missing.json")));
  MakeFolder(Path(L"folder"));
  EXPECT_FALSE(ReleaseResourceToFile(IDR_INSTALL_CONFIG, "CONFIG", Path(L"folder")));
  EXPECT_FALSE(ReleaseResourceToFile(IDR_INSTALL_CONFIG, "CONFIG", Path(L"no\\such\\folder\\config.json")));
}

}  // namespace
