// The windows' own rules: the message box's line split and one-button layout on the product skin,
// the install folder of a drive, the size texts and the installing animation's cycle.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/language.h"
#include "toolkit/control.h"
#include "toolkit/paint_manager.h"
#include "ui/message_box.h"
#include "ui/mini_window.h"
#include "ui/window_support.h"

namespace {

// The product skin from this program's resources, as the installer hands it to the toolkit.
class ProductSkin : public testing::Environment {
 public:
  // The resource instance is set before the skin is loaded from it. A fatal failure here makes
  // GoogleTest skip the tests, so none of them runs against a box without its controls.
  void SetUp() override {
    CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
    ASSERT_TRUE(UseSkinFromResources(GetModuleHandleW(nullptr)));
  }
};
// The constant exists for its initializer, which registers the environment before main starts.
// GoogleTest owns the object from then on, so nothing here may delete it.
const auto* const kProductSkin = testing::AddGlobalTestEnvironment(new ProductSkin);

// An absent control yields a marker text, so a renamed control shows up as a readable mismatch
// instead of a null dereference.
std::wstring TextOf(SmartMessageBox& box, const wchar_t* name) {
  CControlUI* control = box.GetPaintManager().FindControl(name);
  return control != nullptr ? control->GetText() : L"<missing>";
}

// A missing control counts as hidden. An expected false therefore says little alone; the later
// expected true for the same name shows that the control exists.
bool Visible(SmartMessageBox& box, const wchar_t* name) {
  CControlUI* control = box.GetPaintManager().FindControl(name);
  return control != nullptr && control->IsVisible();
}

TEST(MessageBoxTest, SplitsAtTheLineLengthOfTheLanguage) {
  EnsureMessageBoxWindow();
  SmartMessageBox& box = GetMessageBox();
  ASSERT_NE(box.GetHWND(), nullptr);
  const int limit = box.maxLineChars();
  EXPECT_EQ(limit, _wcsicmp(GetLanguageText("language").c_str(), L"cn") == 0 ? 20 : 40);
  EXPECT_EQ(TextOf(box, L"btn_ok"), GetLanguageText("RPAInstall_Msg_Ok"));
  EXPECT_FALSE(Visible(box, L"lblMsg2"));

  // The text fills the first line exactly, so the two added letters must land on the second label
  // and nothing else may.
  const std::wstring full(static_cast<size_t>(limit), L'a');
  box.setMessage(full + L"bc");
  EXPECT_EQ(TextOf(box, L"lblMsg"), full);
  EXPECT_EQ(TextOf(box, L"lblMsg2"), L"bc");
  EXPECT_TRUE(Visible(box, L"lblMsg2"));
  // Setting a full line after a split one shows that the second label is hidden again, not left
  // over from the previous message.
  box.setMessage(full);
  EXPECT_EQ(TextOf(box, L"lblMsg"), full);
  EXPECT_FALSE(Visible(box, L"lblMsg2"));

  // OK hides the box before its handler runs; Cancel leaves it to the handler.
  std::vector<std::string> answers;
  box.setResultCallback([&](bool ok) {
    answers.push_back(std::string(ok ? "ok" : "cancel") + (IsWindowVisible(box.GetHWND()) ? " shown" : " hidden"));
  });
  // The box has to be on screen first, or Cancel could not be seen to leave it there.
  ShowWindow(box.GetHWND(), SW_SHOW);
  TNotifyUI click;
  click.sType = L"click";
  // Cancel goes before OK because OK hides the box; in the other order both answers would read
  // "hidden".
  click.pSender = box.GetPaintManager().FindControl(L"btn_cancel");
  box.Notify(click);
  click.pSender = box.GetPaintManager().FindControl(L"btn_ok");
  box.Notify(click);
  EXPECT_EQ(answers, (std::vector<std::string>{"cancel shown", "ok hidden"}));

  box.showOkOnly();
  EXPECT_TRUE(Visible(box, L"btn_ok"));
  EXPECT_FALSE(Visible(box, L"btn_cancel"));
}

TEST(MiniWindowRulesTest, FolderSizesAndAnimation) {
  // The drive text already ends in a backslash, and the result must not double it.
  EXPECT_EQ(InstallFolderForDrive(L"D:\\"), L"D:\\Program Files (x86)\\QOR");
  EXPECT_EQ(GigabytesText(2147483648ull), L"2.00 G");
  EXPECT_EQ(GigabytesText(10737418240ull), L"10.00 G");
  EXPECT_EQ(GigabytesText(0), L"0.00 G");
  // The background differs in the step that leaves Gif2, and Gif4 wraps round to Gif1.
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
  for (const auto& step : cycle) {
    std::wstring next, background;
    ASSERT_TRUE(NextInstallingGif(step.current, next, background));
    EXPECT_EQ(next, step.next);
    EXPECT_EQ(background, step.background);
  }
  std::wstring next, background;
  // A picture outside the cycle is refused by the return value.
  EXPECT_FALSE(NextInstallingGif(L"public/tips.gif", next, background));
}

}  // namespace
