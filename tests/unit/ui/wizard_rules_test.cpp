// The wizard's rules with the product's numbers: the two install bars and the check bar, the
// message box's line split, the space texts with the install button's state, the drive chosen
// first, the size texts and the installing animation's cycle.
#include "ui/wizard_rules.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// One position from 0 to 299 drives both bars: the phase bar takes the remainder by 100 and the
// overall bar a third of the position. Position 102 gives 2 and 34, 299 gives 99 and 99. The two
// rows outside the range pin the unclamped results: 300 starts a phase at 0 with 100 overall, and
// -1 gives -1 and 0, as C++ division truncates toward zero.
TEST(WizardRulesTest, ProgressBars) {
  const struct {
    const char* name;
    int position;
    int phase;
    int overall;
  } installCases[] = {
      {"start", 0, 0, 0},
      {"end of the download phase", 99, 99, 33},
      {"first step of the unpacking", 102, 2, 34},
      {"middle", 150, 50, 50},
      {"last position", 299, 99, 99},
      {"past the last position", 300, 0, 100},
      {"below the start", -1, -1, 0},
  };
  for (const auto& c : installCases) {
    const InstallBars bars = InstallBarsFor(c.position);
    EXPECT_EQ(bars.phase, c.phase) << c.name;
    EXPECT_EQ(bars.overall, c.overall) << c.name;
  }

  // The percentage reaches the bar unchanged, and the text is the same number with a percent sign.
  const struct {
    int percent;
    const wchar_t* text;
  } checkCases[] = {{0, L"0%"}, {25, L"25%"}, {50, L"50%"}, {100, L"100%"}};
  for (const auto& c : checkCases) {
    const CheckProgressView view = CheckProgressFor(c.percent);
    EXPECT_EQ(view.bar, c.percent) << c.percent;
    EXPECT_EQ(view.text, c.text) << c.percent;
  }
}

// The split counts wide characters and ignores word boundaries. The language code alone sets the
// length, not the script of the text: 21 Chinese characters stay on one line under "en", while 40
// Latin ones are cut at 20 under "cn".
TEST(WizardRulesTest, MessageLineSplit) {
  const std::wstring chinese20 = L"请您阅读服务协议并勾选同意后再继续安装吧";
  const std::wstring latin40 = L"Please read the agreement and agree to i";
  // These checks guard the constants themselves: a literal of another length, for example after
  // the source was read in a wrong encoding, would move every boundary below.
  ASSERT_EQ(chinese20.size(), 20u);
  ASSERT_EQ(latin40.size(), 40u);
  const struct {
    const char* name;
    const wchar_t* language;
    std::wstring text;
    std::wstring first;
    std::wstring second;
  } cases[] = {
      {"cn, 21 characters", L"cn", chinese20 + L"谢", chinese20, L"谢"},
      {"cn, exactly 20", L"cn", chinese20, chinese20, L""},
      {"CN is Chinese too", L"CN", chinese20 + L"谢谢", chinese20, L"谢谢"},
      {"cn, English text past 20", L"cn", latin40, latin40.substr(0, 20), latin40.substr(20)},
      {"en, 41 characters, cut inside a word", L"en", latin40 + L"t", latin40, L"t"},
      {"en, exactly 40", L"en", latin40, latin40, L""},
      {"en, Chinese text of 21", L"en", chinese20 + L"谢", chinese20 + L"谢", L""},
      {"no language code", L"", latin40 + L".", latin40, L"."},
      {"empty message", L"cn", L"", L"", L""},
  };
  for (const auto& c : cases) {
    const MessageLines lines = SplitMessageLines(c.text, MessageLineChars(c.language));
    EXPECT_EQ(lines.first, c.first) << c.name;
    EXPECT_EQ(lines.second, c.second) << c.name;
    // The two-line flag must agree with the second line being non-empty, so a text that exactly
    // fills the first line gives false.
    EXPECT_EQ(lines.twoLines, !c.second.empty()) << c.name;
  }
}

// Free space has to exceed the need, so equal sizes fail and one more byte passes although both
// texts then show 2.00 G. An empty or non-numeric free size counts as 0, and 0 free is not enough
// even for a need of 0.
TEST(WizardRulesTest, DiskSpaceTextsAndInstallButton) {
  constexpr uint64_t kTwoGiB = 2147483648ull;
  // The last text is a printf-style format that takes the gigabytes first and the "Not enough"
  // text second, inside the toolkit's color markup.
  const DiskSpaceTexts skin = {L"Required size:", L"Free disk size:", L"Not enough", L"{c #E60012}%.02f G %s{c}"};
  // Without the low format the free size falls back to its plain text, but the verdict must still
  // be "not enough": 1.00 G against 2.00 G.
  DiskSpaceTexts plain = skin;
  plain.lowFormat.clear();
  const struct {
    const char* name;
    std::string freeSize;
    uint64_t need;
    // A reference is enough here, as both text sets outlive the table.
    const DiskSpaceTexts& texts;
    const wchar_t* needText;
    const wchar_t* freeText;
    bool enough;
  } cases[] = {
      {"ten free, two needed", "10737418240", kTwoGiB, skin, L"Required size:2.00 G", L"Free disk size:10.00 G", true},
      {"free equals the need", "2147483648", kTwoGiB, skin, L"Required size:2.00 G",
       L"Free disk size:{c #E60012}2.00 G Not enough{c}", false},
      {"one byte more than the need", "2147483649", kTwoGiB, skin, L"Required size:2.00 G", L"Free disk size:2.00 G",
       true},
      {"a task file's 2799 MiB", "3221225472", 2934964224ull, skin, L"Required size:2.73 G", L"Free disk size:3.00 G",
       true},
      {"no free size", "", kTwoGiB, skin, L"Required size:2.00 G", L"Free disk size:{c #E60012}0.00 G Not enough{c}",
       false},
      {"free size not a number", "many", kTwoGiB, skin, L"Required size:2.00 G",
       L"Free disk size:{c #E60012}0.00 G Not enough{c}", false},
      {"nothing needed, nothing free", "0", 0, skin, L"Required size:0.00 G",
       L"Free disk size:{c #E60012}0.00 G Not enough{c}", false},
      {"a skin without the low format", "1073741824", kTwoGiB, plain, L"Required size:2.00 G", L"Free disk size:1.00 G",
       false},
  };
  for (const auto& c : cases) {
    const DiskSpaceView view = DiskSpaceFor(c.freeSize, c.need, c.texts);
    EXPECT_EQ(view.needText, c.needText) << c.name;
    EXPECT_EQ(view.freeText, c.freeText) << c.name;
    EXPECT_EQ(view.enough, c.enough) << c.name;
  }
}

// The drive of an earlier installation wins, then D, then index 0. A path whose drive is not in
// the list does not fall back to D: "F:\\QOR" gives 0 although D is there, and so does "d:\\QOR",
// since case counts. An empty list also gives 0, so the index alone does not prove that a drive
// exists.
TEST(WizardRulesTest, DriveChosenFirst) {
  const std::vector<std::wstring> cd = {L"C:\\", L"D:\\"};
  const struct {
    const char* name;
    std::vector<std::wstring> drives;
    const wchar_t* installPath;
    int index;
  } cases[] = {
      {"earlier installation on C", cd, L"C:\\Program Files (x86)\\QOR", 0},
      {"no earlier installation: D", cd, L"", 1},
      {"no earlier installation and no D: the first", {L"C:\\", L"E:\\"}, L"", 0},
      {"earlier installation on the last drive", {L"C:\\", L"D:\\", L"E:\\"}, L"E:\\QOR", 2},
      {"earlier drive gone", cd, L"F:\\QOR", 0},
      {"the letter is compared as stored", cd, L"d:\\QOR", 0},
      {"no drive", {}, L"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(PreferredDriveIndex(c.drives, c.installPath), c.index) << c.name;
}

TEST(WizardRulesTest, SizesAndAnimation) {
  // The unit is 1024 cubed bytes: 2147483648 / 1073741824 is 2.00.
  EXPECT_EQ(GigabytesText(2147483648ull), L"2.00 G");
  EXPECT_EQ(GigabytesText(10737418240ull), L"10.00 G");
  EXPECT_EQ(GigabytesText(0), L"0.00 G");
  const struct {
    const wchar_t* current;
    const wchar_t* next;
    const wchar_t* background;
  } cycle[] = {
      {L"bg/Gif1.gif", L"bg/Gif2.gif", L"bg/K_Popup_bg2_820x568px.png"},
      {L"bg/Gif2.gif", L"bg/Gif3.gif", L"bg/K_Popup_bg2_2_820x568px.png"},
      {L"bg/Gif3.gif", L"bg/Gif4.gif", L"bg/K_Popup_bg2_820x568px.png"},
      {L"bg/Gif4.gif", L"bg/Gif1.gif", L"bg/K_Popup_bg2_820x568px.png"},
  };
  // Each row feeds one picture name in and expects its successor, the last leading back to the
  // first. Both outputs start empty in every round, so no value can carry over from the step
  // before.
  for (const auto& step : cycle) {
    std::wstring next, background;
    ASSERT_TRUE(NextInstallingGif(step.current, next, background));
    EXPECT_EQ(next, step.next);
    EXPECT_EQ(background, step.background);
  }
  std::wstring next, background;
  // The tips picture is no part of the cycle, so the function reports false.
  EXPECT_FALSE(NextInstallingGif(L"public/tips.gif", next, background));
}

}  // namespace
