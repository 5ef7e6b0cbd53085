// Tests of the parsing of skin attribute values.
#include "toolkit/attribute_values.h"

#include <gtest/gtest.h>

#include "skin_test_support.h"

namespace {

// Checks how the text of skin attributes becomes numbers, switches, rectangles, sizes, colours and
// tooltips. Most tests walk a table of named cases, and the name is printed when a case fails. The
// parsers answer malformed text with an empty optional, never a partial value, while TooltipText
// returns a string for any of the inputs here.
TEST(AttributeValuesTest, NumbersAndSwitches) {
  struct Case {
    const char* name;
    std::wstring text;
    std::optional<int> expected;
  } numbers[] = {
      {"plain", L"42", 42},
      {"negative", L"-7", -7},
      {"blanks", L" 3 ", 3},
      {"empty", L"", std::nullopt},
      {"letters", L"12px", std::nullopt},
      {"too big", L"99999999999", std::nullopt},
  };
  for (const Case& c : numbers) EXPECT_EQ(ParseInt(c.text), c.expected) << c.name;

  // Case does not matter, but only the words count: "1" is no switch.
  EXPECT_EQ(ParseBool(L"TRUE"), true);
  EXPECT_EQ(ParseBool(L"false"), false);
  EXPECT_EQ(ParseBool(L"1"), std::nullopt);
}

TEST(AttributeValuesTest, RectanglesAndSizes) {
  struct Case {
    const char* name;
    std::wstring text;
    std::string expected;  // "" when it must not parse
  } cases[] = {
      {"four", L"1,2,3,4", "(1,2)-(3,4)"},
      {"blanks around", L" 10, 0 ,0,220", "(10,0)-(0,220)"},
      {"negative", L"-5,0,5,0", "(-5,0)-(5,0)"},
      {"three", L"1,2,3", ""},
      {"five", L"1,2,3,4,5", ""},
      {"empty piece", L"1,,3,4", ""},
  };
  for (const Case& c : cases) {
    const auto rect = ParseRect(c.text);
    // A failed parse is turned into "", so good and bad inputs share one column of expected text.
    EXPECT_EQ(rect ? Describe(*rect) : "", c.expected) << c.name;
  }
  const auto size = ParseSize(L"820,568");
  // Stops here on failure, since the lines below dereference the optional.
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->cx, 820);
  EXPECT_EQ(size->cy, 568);
  EXPECT_FALSE(ParseSize(L"820").has_value());
}

TEST(AttributeValuesTest, Colours) {
  struct Case {
    const char* name;
    std::wstring text;
    std::optional<DWORD> expected;
  } cases[] = {
      {"with alpha", L"#FF393C40", 0xFF393C40u},
      {"transparent", L"#00FFFFFF", 0x00FFFFFFu},
      {"six digits are opaque", L"#DEDEDE", 0xFFDEDEDEu},
      {"lower case", L"#ffe6e8e9", 0xFFE6E8E9u},
      {"no hash", L"FF393C40", std::nullopt},
      {"seven digits", L"#FF393C4", std::nullopt},
      {"not hex", L"#GG393C40", std::nullopt},
  };
  // The result is 0xAARRGGBB. Eight digits are taken as they stand; six get FF in front, so
  // #DEDEDE gives 0xFFDEDEDE.
  for (const Case& c : cases) EXPECT_EQ(ParseColor(c.text), c.expected) << c.name;
}

TEST(AttributeValuesTest, TooltipLineBreaks) {
  EXPECT_EQ(TooltipText(L"Install a designer<n>to debug"), L"Install a designer\r\nto debug");
  EXPECT_EQ(TooltipText(L"<n><n>"), L"\r\n\r\n");
  // Only the exact mark <n> is replaced; other angle brackets stay in the text.
  EXPECT_EQ(TooltipText(L"a <b> c"), L"a <b> c");
}

}  // namespace
