// The wizard's rules over plain values.
#include "ui/wizard_rules.h"

#include <cstdio>

#include "util/string_utils.h"

namespace {

// Turns plain numbers and strings into the values and texts the wizard displays. The functions
// keep no changing state and touch no window, so they can be called in any order.
constexpr int kPhaseSpan = 100;
constexpr int kPhases = 3;
constexpr int kChineseLineChars = 20;
constexpr int kOtherLineChars = 40;
constexpr double kBytesPerGigabyte = 1073741824.0;

double Gigabytes(uint64_t bytes) { return static_cast<double>(bytes) / kBytesPerGigabyte; }

}  // namespace

// Position 250 gives 50 and 83; the phase bar drops back to 0 at 100 and 200 while the overall bar
// keeps rising, up to 99 at 299.
InstallBars InstallBarsFor(int position) { return {position % kPhaseSpan, position / kPhases}; }

CheckProgressView CheckProgressFor(int percent) { return {percent, FormatW(L"%d%%", percent)}; }

int MessageLineChars(const std::wstring& languageCode) {
  return EqualsIgnoreCaseW(languageCode, L"cn") ? kChineseLineChars : kOtherLineChars;
}

MessageLines SplitMessageLines(const std::wstring& text, int maxLineChars) {
  // A zero or negative maximum becomes 0, so a non-empty text goes wholly to the second line; a
  // negative value cast directly would become a huge limit.
  const size_t limit = maxLineChars > 0 ? static_cast<size_t>(maxLineChars) : 0;
  if (text.size() <= limit) return {text, L"", false};
  return {text.substr(0, limit), text.substr(limit), true};
}

std::wstring GigabytesText(uint64_t bytes) {
  char text[64];
  snprintf(text, sizeof text, "%.02f G", Gigabytes(bytes));
  return Utf8ToWide(text);
}

DiskSpaceView DiskSpaceFor(const std::string& freeSizeText, uint64_t needBytes, const DiskSpaceTexts& texts) {
  const uint64_t freeBytes = static_cast<uint64_t>(ParseInt64(freeSizeText.c_str()));
  DiskSpaceView view;
  view.needText = texts.needLabel + GigabytesText(needBytes);
  view.enough = freeBytes > needBytes;
  // The format must take a double and then a wide string, in that order. When it is empty the
  // plain size is shown, though enough stays false.
  if (!view.enough && !texts.lowFormat.empty()) {
    view.freeText = texts.freeLabel + FormatW(texts.lowFormat.c_str(), Gigabytes(freeBytes), texts.freeTip.c_str());
  } else {
    view.freeText = texts.freeLabel + GigabytesText(freeBytes);
  }
  return view;
}

int PreferredDriveIndex(const std::vector<std::wstring>& driveNames, const std::wstring& installPath) {
  const wchar_t preferred = installPath.empty() ? L'D' : installPath[0];
  int chosen = 0;
  for (size_t i = 0; i < driveNames.size(); ++i) {
    if (driveNames[i].find(preferred) != std::wstring::npos) chosen = static_cast<int>(i);
  }
  return chosen;
}

bool NextInstallingGif(const std::wstring& current, std::wstring& next, std::wstring& background) {
  static const struct {
    const wchar_t* current;
    const wchar_t* next;
    const wchar_t* background;
  } kCycle[] = {
      {L"bg/Gif1.gif", L"bg/Gif2.gif", L"bg/K_Popup_bg2_820x568px.png"},
      {L"bg/Gif2.gif", L"bg/Gif3.gif", L"bg/K_Popup_bg2_2_820x568px.png"},
      {L"bg/Gif3.gif", L"bg/Gif4.gif", L"bg/K_Popup_bg2_820x568px.png"},
      {L"bg/Gif4.gif", L"bg/Gif1.gif", L"bg/K_Popup_bg2_820x568px.png"},
  };
  for (const auto& step : kCycle) {
    if (current != step.current) continue;
    next = step.next;
    background = step.background;
    return true;
  }
  // Both outputs are left untouched here.
  return false;
}
