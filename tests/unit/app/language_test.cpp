// Tests of the language table: the choice of table and lookups. The choice made from the user's
// locale is tested by language_choice.sh, which starts a probe program under several locales.
#include "app/language.h"

#include <gtest/gtest.h>

#include "resource_ids.h"

namespace {

TEST(LanguageTableTest, CodeToTableAndLocale) {
  const struct {
    const char* code;
    uint16_t resourceId;
    bool chineseLocale;
  } cases[] = {{"cn", 141, true}, {"ct", 142, true}, {"en", 143, false}, {"jp", 144, false}, {"", 143, false}};
  for (const auto& c : cases) {
    const LanguageTableChoice choice = LanguageTableFor(c.code);
    EXPECT_EQ(choice.resourceId, c.resourceId) << c.code;
    EXPECT_EQ(choice.chineseLocale, c.chineseLocale) << c.code;
  }
}

TEST(LanguageTableTest, LookupsInALoadedTable) {
  Install install;
  EXPECT_EQ(install.Text("language"), L"");  // nothing loaded
  install.LoadTable("{\"language\":\"cn\",\"RPAInstall_Msg_Ok\":\"\xE7\xA1\xAE\xE5\xAE\x9A\"}", IDR_LANGUAGE_CN);
  EXPECT_EQ(install.Text("RPAInstall_Msg_Ok"), L"\u786E\u5B9A");
  EXPECT_EQ(install.Text("language"), L"cn");
  EXPECT_EQ(install.Text("RPAMiniInstall_Title"), L"");
  EXPECT_EQ(install.Text(""), L"");
  EXPECT_EQ(install.Text("RPAInstall_Msg_Ok"), L"\u786E\u5B9A");  // a missed key changed nothing

  const char* const broken[] = {"{\"language\":\"cn\",", "", "[\"language\"]", "{}"};
  for (const char* text : broken) {
    install.LoadTable(text, IDR_LANGUAGE_CN);
    EXPECT_EQ(install.Text("language"), L"") << text;
    EXPECT_EQ(install.Text("RPAInstall_Msg_Ok"), L"") << text;
  }
}

}  // namespace
