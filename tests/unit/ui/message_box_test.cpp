// The message box on the product skin: its line split at the language's length, the answers and
// the one-button layout.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/language.h"
#include "toolkit/control.h"
#include "toolkit/paint_manager.h"
#include "ui/message_box.h"
#include "ui/window_support.h"

namespace {

// The product skin from this program's resources, as the installer hands it to the toolkit.
class ProductSkin : public testing::Environment {
 public:
  void SetUp() override {
    CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
    ASSERT_TRUE(UseSkinFromResources(GetModuleHandleW(nullptr)));
  }
};
const auto* const kProductSkin = testing::AddGlobalTestEnvironment(new ProductSkin);

std::wstring TextOf(SmartMessageBox& box, const wchar_t* name) {
  CControlUI* control = box.GetPaintManager().FindControl(name);
  return control != nullptr ? control->GetText() : L"<missing>";
}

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

  const std::wstring full(static_cast<size_t>(limit), L'a');
  box.setMessage(full + L"bc");
  EXPECT_EQ(TextOf(box, L"lblMsg"), full);
  EXPECT_EQ(TextOf(box, L"lblMsg2"), L"bc");
  EXPECT_TRUE(Visible(box, L"lblMsg2"));
  box.setMessage(full);
  EXPECT_EQ(TextOf(box, L"lblMsg"), full);
  EXPECT_FALSE(Visible(box, L"lblMsg2"));

  // OK hides the box before its handler runs; Cancel leaves it to the handler.
  std::vector<std::string> answers;
  box.setResultCallback([&](bool ok) {
    answers.push_back(std::string(ok ? "ok" : "cancel") + (IsWindowVisible(box.GetHWND()) ? " shown" : " hidden"));
  });
  ShowWindow(box.GetHWND(), SW_SHOW);
  TNotifyUI click;
  click.sType = L"click";
  click.pSender = box.GetPaintManager().FindControl(L"btn_cancel");
  box.Notify(click);
  click.pSender = box.GetPaintManager().FindControl(L"btn_ok");
  box.Notify(click);
  EXPECT_EQ(answers, (std::vector<std::string>{"cancel shown", "ok hidden"}));

  box.showOkOnly();
  EXPECT_TRUE(Visible(box, L"btn_ok"));
  EXPECT_FALSE(Visible(box, L"btn_cancel"));
}

}  // namespace
