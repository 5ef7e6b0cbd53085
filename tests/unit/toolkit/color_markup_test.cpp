// Tests of the colour markup of texts shown with "showhtml".
#include "toolkit/color_markup.h"

#include <gtest/gtest.h>

namespace {

// Checks how text with {c #colour} marks is split into runs of one colour each. Runs flattens the
// parser's result into one string, so a table row can state text, colours and order together. This
// default is the colour outside marks and after a bare {c}.
constexpr DWORD kDefault = 0xFF7B7F8F;

std::string Runs(const std::wstring& text) {
  std::string out;
  for (const TextRun& run : ParseColorMarkup(text, kDefault)) {
    char color[16];
    // Eight digits with leading zeros, so the alpha is always visible.
    snprintf(color, sizeof color, "%08lX", static_cast<unsigned long>(run.color));
    // Copies each wide character into a char, which is enough for the ASCII texts of the table.
    out += "[" + std::string(run.text.begin(), run.text.end()) + "|" + color + "]";
  }
  return out;
}

TEST(ColorMarkupTest, SplitsTextIntoColouredRuns) {
  struct Case {
    const char* name;
    std::wstring text;
    std::string expected;
  } cases[] = {
      {"plain", L"Free 2.00 G", "[Free 2.00 G|FF7B7F8F]"},
      {"coloured middle", L"Free: {c #E60012}1.50 G{c} left", "[Free: |FF7B7F8F][1.50 G|FFE60012][ left|FF7B7F8F]"},
      {"whole text as the skin formats it", L"{c #E60012}1.50 G not enough{c}", "[1.50 G not enough|FFE60012]"},
      {"alpha given", L"{c #80112233}x{c}", "[x|80112233]"},
      {"bad colour keeps the current one", L"{c #nothex}x{c}", "[x|FF7B7F8F]"},
      {"unclosed brace stays text", L"a {c #E60012 b", "[a {c #E60012 b|FF7B7F8F]"},
      {"other braces stay text", L"{curly} {cx}", "[{curly} {cx}|FF7B7F8F]"},
      {"empty", L"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Runs(c.text), c.expected) << c.name;
}

}  // namespace
