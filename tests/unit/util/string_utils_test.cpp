// Tests of the text conversions and text helpers.
#include "util/string_utils.h"

#include <windows.h>

#include <climits>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Checks conversions between UTF-8, wide and ANSI text, then the splitting, trimming, replacing,
// number and formatting helpers, by comparing results with literal values. The constants spell out
// the byte order mark and two Chinese characters as byte and character escapes, so the expected
// values do not depend on the encoding in which the compiler reads the source. Larger tests list
// their cases in a table and stream the case name or text into the message, so a failure inside
// the loop can be traced to its row. The tests share only these constants and can run in any
// order.
const std::string kMark = "\xEF\xBB\xBF";
const std::string kChineseUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
const std::wstring kChineseWide = L"\u4E2D\u6587";

// Marks at the start are all removed, so two marks before "a" leave just "a". A mark after the
// first letter is ordinary text and comes out as U+FEFF.
TEST(Utf8ToWideTest, StripsMarksOnlyWhereTheyApply) {
  struct Case {
    const char* name;
    std::string input;
    std::wstring expected;
  } cases[] = {
      {"empty", "", L""},
      {"mark alone", kMark, L""},
      {"mark and two letters", kMark + "ab", L"ab"},
      {"two marks", kMark + kMark + "a", L"a"},
      {"mark inside", "a" + kMark, L"a\uFEFF"},
      {"chinese", kChineseUtf8, kChineseWide},
      {"chinese after mark", kMark + kChineseUtf8, kChineseWide},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToWide(c.input), c.expected) << c.name;
}

TEST(Utf8ToWideTest, IncompleteMarkIsConvertedAsItIs) {
  const std::string incomplete = "\xEF\xBB";
  wchar_t direct[8] = {};
  // The expected text is taken from Windows itself, because the replacement for malformed UTF-8 is
  // the system's choice. Flags of 0 let the call replace the two bytes rather than fail, and the
  // explicit length 2 keeps a terminator out of the count.
  const int count = MultiByteToWideChar(CP_UTF8, 0, incomplete.data(), 2, direct, 8);
  // A failed call gives 0, which would turn the expected value into an empty string and hide the
  // failure.
  ASSERT_GT(count, 0);
  EXPECT_EQ(Utf8ToWide(incomplete), std::wstring(direct, count));
}

TEST(WideToUtf8Test, StripsMarksOnlyWhereTheyApply) {
  struct Case {
    const char* name;
    std::wstring input;
    std::string expected;
  } cases[] = {
      {"empty", L"", ""},
      {"mark alone", L"\uFEFF", ""},
      {"mark and two letters", L"\uFEFFab", "ab"},
      {"second mark dropped from the result", L"\uFEFF\uFEFFa", "a"},
      {"mark inside kept", L"a\uFEFF", "a" + kMark},
      {"chinese", kChineseWide, kChineseUtf8},
  };
  for (const Case& c : cases) EXPECT_EQ(WideToUtf8(c.input), c.expected) << c.name;
}

TEST(AnsiConversionTest, RoundTripsAndDropsTheMark) {
  EXPECT_EQ(WideToAnsi(L"\uFEFFabc"), "abc");
  EXPECT_EQ(WideToAnsi(L""), "");
  EXPECT_EQ(AnsiToWide("abc"), L"abc");
  EXPECT_EQ(AnsiToWide(""), L"");
  // Thai is in none of the ANSI code pages the tests run under: the default character stands in.
  EXPECT_EQ(WideToAnsi(L"a\u0E01b"), "a?b");
}

TEST(TerminatedConvertersTest, HandleNullEmptyAndText) {
  EXPECT_EQ(Utf8ToWideZ(nullptr), L"");
  EXPECT_EQ(Utf8ToWideZ(""), L"");
  EXPECT_EQ(Utf8ToWideZ(kChineseUtf8.c_str()), kChineseWide);
  EXPECT_EQ(WideToUtf8Z(nullptr), "");
  EXPECT_EQ(WideToUtf8Z(L""), "");
  EXPECT_EQ(WideToUtf8Z(kChineseWide.c_str()), kChineseUtf8);
  EXPECT_EQ(AnsiToWideZ(nullptr), L"");
  EXPECT_EQ(AnsiToWideZ("abc"), L"abc");
}

// Unlike the string forms, these keep null apart from empty: null in gives null out. The caller
// owns the array, and unique_ptr of an array type frees it with delete[].
TEST(TerminatedConvertersTest, NewArraysAreTerminatedCopies) {
  EXPECT_EQ(NewWideFromUtf8(nullptr), nullptr);
  EXPECT_EQ(NewUtf8FromWide(nullptr), nullptr);
  std::unique_ptr<wchar_t[]> wide(NewWideFromUtf8(kChineseUtf8.c_str()));
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::wstring(wide.get()), kChineseWide);
  std::unique_ptr<char[]> utf8(NewUtf8FromWide(kChineseWide.c_str()));
  ASSERT_NE(utf8, nullptr);
  EXPECT_EQ(std::string(utf8.get()), kChineseUtf8);
}

TEST(ComConvertersTest, ConvertWithoutMarkHandling) {
  EXPECT_EQ(WideToAnsiCom(L""), "");
  EXPECT_EQ(AnsiToWideCom(""), L"");
  EXPECT_EQ(WideToAnsiCom(L"Setup 1.0"), "Setup 1.0");
  EXPECT_EQ(AnsiToWideCom("Setup 1.0"), L"Setup 1.0");
  // The mark is converted like any other character instead of being dropped.
  EXPECT_EQ(WideToAnsiCom(L"\uFEFFa").size(), 2u);
}

TEST(ToUpperAsciiTest, ChangesOnlyAsciiLetters) {
  EXPECT_EQ(ToUpperAscii(nullptr), "");
  EXPECT_EQ(ToUpperAscii(""), "");
  EXPECT_EQ(ToUpperAscii("abc-XYZ_09"), "ABC-XYZ_09");
  // The UTF-8 bytes of the Chinese characters are all 0x80 or above, so they must pass through
  // unchanged while the letters on both sides are raised.
  EXPECT_EQ(ToUpperAscii(("a" + kChineseUtf8 + "b").c_str()), "A" + kChineseUtf8 + "B");
}

// A piece is kept when a separator follows it, even if it is empty, but an empty rest at the end
// is dropped. So ",a" gives two pieces, "a," gives one and an empty text gives none.
TEST(SplitTest, SplitAKeepsInnerEmptyPiecesOnly) {
  struct Case {
    const char* name;
    std::string text;
    std::string separator;
    std::vector<std::string> expected;
  } cases[] = {
      {"two pieces", "a,b", ",", {"a", "b"}},
      {"leading separator", ",a", ",", {"", "a"}},
      {"separators in a row", "a,,b", ",", {"a", "", "b"}},
      {"trailing separator", "a,", ",", {"a"}},
      {"no separator", "abc", ",", {"abc"}},
      {"empty text", "", ",", {}},
      {"whole separator", "a::b::c", "::", {"a", "b", "c"}},
      {"part of the separator only", "a:b", "::", {"a:b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitA(c.text, c.separator), c.expected) << c.name;
}

TEST(SplitTest, SplitWReadsSectionAndKey) {
  EXPECT_THAT(SplitW(L"InstallINFO/TaskUrl", L"/"), ElementsAre(L"InstallINFO", L"TaskUrl"));
  EXPECT_THAT(SplitW(L"/key", L"/"), ElementsAre(L"", L"key"));
  EXPECT_THAT(SplitW(L"", L"/"), IsEmpty());
}

// The second argument is a set of single characters, not one whole separator: with backslash and
// slash in it, either one splits. Runs of them, and those at the ends, add nothing, and an empty
// set leaves the text in one piece.
TEST(SplitTest, SplitAnyWNeverAddsEmptyPieces) {
  EXPECT_THAT(SplitAnyW(L"\\\\server\\share", L"\\/"), ElementsAre(L"server", L"share"));
  EXPECT_THAT(SplitAnyW(L"C:\\Program Files//QOR\\", L"\\/"), ElementsAre(L"C:", L"Program Files", L"QOR"));
  EXPECT_THAT(SplitAnyW(L"a\\b", L""), ElementsAre(L"a\\b"));
  EXPECT_THAT(SplitAnyW(nullptr, L"\\"), IsEmpty());
  EXPECT_THAT(SplitAnyW(L"", L"\\"), IsEmpty());
  EXPECT_THAT(SplitAnyW(L"\\/\\", L"\\/"), IsEmpty());
}

TEST(TrimSpacesATest, RemovesBlanksOnly) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"blanks only", "   ", ""},      {"empty", "", ""},
      {"both ends", "  a b  ", "a b"}, {"tabs stay", "\tab\t", "\tab\t"},
      {"nothing to trim", "ab", "ab"},
  };
  for (Case& c : cases) {
    std::string& result = TrimSpacesA(c.text);
    // The function edits its argument and returns a reference to that same object, so addresses
    // are compared here as well as text.
    EXPECT_EQ(&result, &c.text) << c.name;
    EXPECT_EQ(c.text, c.expected) << c.name;
  }
}

// Each of the three letters in "aaa" becomes "aa", six in all; a search that looked at its own
// insertions would never finish. An empty pattern must leave the text as it is.
TEST(ReplaceAllWTest, NeverSearchesInsertedText) {
  struct Case {
    const char* name;
    std::wstring text, from, to, expected;
  } cases[] = {
      {"replacement contains the pattern", L"aaa", L"a", L"aa", L"aaaaaa"},
      {"removal", L"a.b.c", L".", L"", L"abc"},
      {"no occurrence", L"abc", L"x", L"y", L"abc"},
      {"empty pattern", L"abc", L"", L"y", L"abc"},
      {"path separators", L"C:/a/b", L"/", L"\\", L"C:\\a\\b"},
  };
  for (Case& c : cases) {
    ReplaceAllW(c.text, c.from, c.to);
    EXPECT_EQ(c.text, c.expected) << c.name;
  }
}

// Leading blanks and a sign are accepted, and reading stops at the first character that is no
// digit. Text without a number gives 0, which a caller cannot tell from a real "0".
TEST(NumberTextTest, ParseInt64ReadsALeadingNumber) {
  struct Case {
    const char* text;
    int64_t expected;
  } cases[] = {
      {nullptr, 0},
      {"", 0},
      {"2799", 2799},
      {"123abc", 123},
      {"abc", 0},
      {"-42", -42},
      {"  7", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseInt64(c.text), c.expected) << (c.text ? c.text : "(null)");
}

TEST(NumberTextTest, FormatInt64WritesEveryValue) {
  EXPECT_EQ(FormatInt64(0), "0");
  // The smallest value has no positive counterpart in 64 bits, so a formatter that simply negated
  // it would overflow.
  EXPECT_EQ(FormatInt64(INT64_MIN), "-9223372036854775808");
  // This value is above 2147483647 and would come out negative if it were cut to a signed 32-bit
  // number.
  EXPECT_EQ(FormatInt64(2934964224LL), "2934964224");
}

TEST(FormatTest, FormatAFollowsPrintf) {
  EXPECT_EQ(FormatA("%s:%d", "index", 3), "index:3");
  EXPECT_EQ(FormatA(nullptr), "");
  EXPECT_EQ(FormatA("%s", ""), "");
  EXPECT_EQ(FormatA("%s", kChineseUtf8.c_str()), kChineseUtf8);
  // The result is 5002 characters long with its brackets, which shows that long output is not cut
  // at a smaller buffer size.
  const std::string longText(5000, 'x');
  EXPECT_EQ(FormatA("[%s]", longText.c_str()), "[" + longText + "]");
}

TEST(FormatTest, FormatWTakesWideStringsForPercentS) {
  EXPECT_EQ(FormatW(L"%s=%d", L"ab", 3), L"ab=3");
  EXPECT_EQ(FormatW(nullptr), L"");
  EXPECT_EQ(FormatW(L"%s", L""), L"");
  EXPECT_EQ(FormatW(L"%s\\%s", kChineseWide.c_str(), L"a"), kChineseWide + L"\\a");
}

}  // namespace
