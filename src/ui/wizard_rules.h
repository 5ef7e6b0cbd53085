// The wizard's rules over plain values: the bar positions of the install and the check, the message
// box's line split, the space texts of a drive with the install button's state, the drive chosen
// first and the installing animation's cycle. The windows call them and only touch controls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The installing page's two bars for a position of the install task (0 to 299, one hundred for
// each of its three phases): the phase bar gets the remainder of position / 100, the overall bar
// position / 3 (signed, truncated).
struct InstallBars {
  int phase = 0;
  int overall = 0;
};
InstallBars InstallBarsFor(int position);

// The check page's bar position and its text ("%d%%") for a percent of the environment check.
struct CheckProgressView {
  int bar = 0;
  std::wstring text;
};
CheckProgressView CheckProgressFor(int percent);

// UTF-16 code units of one message box line for a language code: 20 for "cn" (any case), else 40.
int MessageLineChars(const std::wstring& languageCode);

// A message split over the box's two lines: up to maxLineChars code units on the first, the rest
// on the second, cut exactly at that count (inside a word if need be). twoLines is false, and
// second empty, for a text that fits on one line.
struct MessageLines {
  std::wstring first;
  std::wstring second;
  bool twoLines = false;
};
MessageLines SplitMessageLines(const std::wstring& text, int maxLineChars);

// The text of a byte count in gigabytes (2^30 bytes), "%.02f G".
std::wstring GigabytesText(uint64_t bytes);

// What the custom page's size texts are made of: the language texts and the skin's format for a
// drive that is too small (the free gigabytes and the tip, for example "{c #E60012}%.02f G %s{c}").
struct DiskSpaceTexts {
  std::wstring needLabel;
  std::wstring freeLabel;
  std::wstring freeTip;
  std::wstring lowFormat;
};

// The size texts of a drive and whether it can hold the install. freeSizeText is the drive list's
// "free_size" (decimal bytes; empty or not a number counts as 0); needBytes what the install needs.
// enough: the free bytes are more than the need (equal is not enough), compared unsigned. The free
// text shows the tip through lowFormat when not enough and lowFormat is not empty.
struct DiskSpaceView {
  std::wstring needText;
  std::wstring freeText;
  bool enough = false;
};
DiskSpaceView DiskSpaceFor(const std::string& freeSizeText, uint64_t needBytes, const DiskSpaceTexts& texts);

// The drive the list selects first, as an index into driveNames (the upper-case roots in list
// order): the last one containing the first character of installPath (the earlier installation's
// drive, compared exactly), or "D" when installPath is empty; 0 when none matches.
int PreferredDriveIndex(const std::vector<std::wstring>& driveNames, const std::wstring& installPath);

// The animation after this one on the installing page and the background that goes with it;
// false for an image that is not one of the four.
bool NextInstallingGif(const std::wstring& current, std::wstring& next, std::wstring& background);
