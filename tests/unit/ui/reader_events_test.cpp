// What a screen reader's out-of-context WinEvent hook hears from the product skin's windows in this
// process (Wine delivers no WinEvents to a hook of another process): the focus as Tab moves
// through the custom page, and the alert of the quit question with its text.
#include <windows.h>
#include <oleacc.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "accessible_reader.h"
#include "app/language.h"
#include "toolkit/tab_layout.h"
#include "ui/message_box.h"
#include "ui/mini_window.h"
#include "ui/window_support.h"

namespace {

using reader::PumpUntil;

// The wizard's skin alone, without the wizard's tasks.
class WizardSkinWindow : public WindowImplBase {
 public:
  const wchar_t* GetWindowClassName() const override { return L"QorReaderWizardSkin"; }
  std::wstring GetSkinFile() override { return L"For_Mini_Install.xml"; }
};

struct Heard {
  DWORD event;
  HWND window;
  LONG child;
  std::wstring name;
  std::wstring description;
};
std::vector<Heard> g_heard;

void CALLBACK OnWinEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD) {
  Heard heard{event, window, child, L"", L""};
  IAccessible* accessible = nullptr;
  VARIANT id;
  VariantInit(&id);
  if (SUCCEEDED(AccessibleObjectFromEvent(window, static_cast<DWORD>(object), static_cast<DWORD>(child), &accessible,
                                          &id))) {
    BSTR text = nullptr;
    if (accessible->get_accName(id, &text) == S_OK && text != nullptr) heard.name = text;
    SysFreeString(text);
    text = nullptr;
    if (accessible->get_accDescription(id, &text) == S_OK && text != nullptr) heard.description = text;
    SysFreeString(text);
    accessible->Release();
  }
  VariantClear(&id);
  g_heard.push_back(heard);
}

TEST(ReaderEventsTest, TabbingTheCustomPageAndTheQuitQuestionReachAnOutOfContextHook) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  WizardSkinWindow window;
  ASSERT_NE(window.Create(nullptr, L"wizard", kInstallerWindowStyle, 0), nullptr);
  window.ShowWindow(true, true);
  CPaintManagerUI& pm = window.GetPaintManager();
  auto* tab = dynamic_cast<CTabLayoutUI*>(pm.FindControl(L"wizard_setup_tab"));
  ASSERT_NE(tab, nullptr);
  tab->SelectItem(kPageCustom);
  // As the wizard leaves it after its check.
  pm.FindControl(L"ckbox_keepold")->SetVisible(false);
  PumpUntil([] { return false; }, 100);

  g_heard.clear();
  const HWINEVENTHOOK hook = SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, OnWinEvent, GetCurrentProcessId(), 0,
                                             WINEVENT_OUTOFCONTEXT);
  ASSERT_NE(hook, nullptr);
  const std::vector<const wchar_t*> order = {L"btn_min",        L"btn_close", L"ckbox_studio", L"ckbox_assist",
                                             L"ckbox_unattend", L"combo_dir", L"btn_Return",   L"btn_install"};
  std::vector<LONG> expected;
  for (const wchar_t* name : order) expected.push_back(pm.FindControl(name)->GetAccessibleId());
  for (size_t i = 0; i < order.size(); ++i) SendMessageW(window.GetHWND(), WM_KEYDOWN, VK_TAB, 0);
  std::vector<LONG> focused;
  EXPECT_TRUE(PumpUntil(
      [&] {
        focused.clear();
        for (const Heard& heard : g_heard) {
          if (heard.event == EVENT_OBJECT_FOCUS && heard.window == window.GetHWND()) focused.push_back(heard.child);
        }
        return focused.size() >= expected.size();
      },
      5000));
  EXPECT_EQ(focused, expected);
  // The image-only buttons are named from the language table.
  for (const Heard& heard : g_heard) {
    if (heard.event == EVENT_OBJECT_FOCUS && heard.child == expected[1]) {
      EXPECT_EQ(heard.name, GetLanguageText("RPAInstall_Acc_Close"));
    }
  }

  // The quit question alerts, and a reader reads its title and text.
  g_heard.clear();
  const std::wstring question = GetLanguageText("RPAInstall_Msg_Content");
  ShowMessageBox(question, [](bool) {});
  const HWND box = GetMessageBox().GetHWND();
  std::optional<Heard> alert;
  EXPECT_TRUE(PumpUntil(
      [&] {
        for (const Heard& heard : g_heard) {
          if (heard.event == EVENT_SYSTEM_ALERT && heard.window == box) alert = heard;
        }
        return alert.has_value();
      },
      5000));
  if (alert) {
    EXPECT_EQ(alert->name, GetLanguageText("RPAInstall_Msg_Title"));
    EXPECT_EQ(alert->description, question);
  }
  bool started = false;
  for (const Heard& heard : g_heard) started = started || (heard.event == EVENT_SYSTEM_DIALOGSTART && heard.window == box);
  EXPECT_TRUE(started);
  ShowWindow(box, SW_HIDE);
  UnhookWinEvent(hook);
  DestroyWindow(window.GetHWND());
  CoUninitialize();
}

}  // namespace
