// A skinned window as a screen reader meets it, in this process: its accessible objects through
// AccessibleObjectFromWindow, their default actions, objects held past their control or window,
// and the WinEvents the window raises (seen by an out-of-context hook).
#include <windows.h>
#include <oleacc.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "accessible_reader.h"
#include "skin_test_support.h"
#include "util/string_utils.h"

namespace {

using namespace reader;
using testing::ElementsAre;

class ReaderWindow : public WindowImplBase {
 public:
  const wchar_t* GetWindowClassName() const override { return L"QorToolkitReaderWindow"; }
  std::wstring GetSkinFile() override { return L"reader.xml"; }
  void Notify(TNotifyUI& msg) override { m_recorder.Notify(msg); }
  NotifyRecorder m_recorder;
};

std::string Name(IAccessible* object, LONG id = CHILDID_SELF) {
  return WideToUtf8(TextOf(object, id, &IAccessible::get_accName));
}

// "role|name|value|default action" of an object or simple child, the role as its number.
std::string Row(IAccessible* object, LONG id = CHILDID_SELF) {
  return std::to_string(NumberOf(object, id, &IAccessible::get_accRole)) + "|" + Name(object, id) + "|" +
         WideToUtf8(TextOf(object, id, &IAccessible::get_accValue)) + "|" +
         WideToUtf8(TextOf(object, id, &IAccessible::get_accDefaultAction));
}

// The children that are objects of their own.
std::vector<ComPtr<IAccessible>> Children(IAccessible* object) {
  std::vector<ComPtr<IAccessible>> children;
  for (auto& [child, id] : ChildrenOf(object)) {
    if (child) children.push_back(std::move(child));
  }
  return children;
}

struct SeenEvent {
  DWORD event;
  LONG child;
};
std::vector<SeenEvent> g_events;
HWND g_eventWindow = nullptr;

void CALLBACK OnWinEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD) {
  if (window == g_eventWindow && (object == OBJID_CLIENT || object == OBJID_WINDOW)) g_events.push_back({event, child});
}

class AccessibleTest : public SkinTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    m_window = std::make_unique<ReaderWindow>();
    m_hWnd = m_window->Create(nullptr, L"Reader test", WS_POPUP | WS_CLIPCHILDREN, 0);
    ASSERT_NE(m_hWnd, nullptr) << "a window needs the X display";
    m_window->ShowWindow(true, true);
    PumpUntil([] { return false; }, 100);
  }
  void TearDown() override {
    if (m_window != nullptr && m_window->GetHWND() != nullptr) DestroyWindow(m_window->GetHWND());
    m_window.reset();
    CoUninitialize();
  }
  ComPtr<IAccessible> Root() {
    ComPtr<IAccessible> object = WindowObject(m_hWnd);
    EXPECT_NE(object, nullptr);
    return object;
  }
  // The window's child object named name; null when there is none.
  ComPtr<IAccessible> Find(const std::string& name) {
    for (auto& child : Children(Root().get())) {
      if (Name(child.get()) == name) return std::move(child);
    }
    return nullptr;
  }
  CControlUI* Control(const wchar_t* name) { return m_window->GetPaintManager().FindControl(name); }
  std::vector<std::string> Notices() { return std::exchange(m_window->m_recorder.m_events, {}); }

  std::unique_ptr<ReaderWindow> m_window;
  HWND m_hWnd = nullptr;
};

TEST_F(AccessibleTest, TheWindowListsItsShownControlsAsTheSkinNamesThem) {
  const ComPtr<IAccessible> root = Root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Row(root.get()), std::to_string(ROLE_SYSTEM_DIALOG) + "|reader.window||");
  std::vector<std::string> rows;
  for (auto& child : Children(root.get())) rows.push_back(Row(child.get()));
  auto row = [](LONG role, const char* rest) { return std::to_string(role) + "|" + rest; };
  // Without a text source a key stands for itself; the empty, hidden and other page's labels are
  // not there; the markup is not read out.
  EXPECT_THAT(rows, ElementsAre(row(ROLE_SYSTEM_STATICTEXT, "Reader test||"),
                                row(ROLE_SYSTEM_PUSHBUTTON, "reader.close||Press"),
                                row(ROLE_SYSTEM_RADIOBUTTON, "Quick||Check"),
                                row(ROLE_SYSTEM_CHECKBUTTON, "Agree||Check"),
                                row(ROLE_SYSTEM_PUSHBUTTON, "Go||Press"),
                                row(ROLE_SYSTEM_LINK, "Read||Jump"),
                                row(ROLE_SYSTEM_PROGRESSBAR, "reader.bar|40%|"),
                                row(ROLE_SYSTEM_STATICTEXT, "Free: 1.50 G left||"),
                                row(ROLE_SYSTEM_TEXT, "reader.field|D:\\QOR|"),
                                row(ROLE_SYSTEM_COMBOBOX, "reader.combo||Open")));

  struct Case {
    const char* name;
    LONG set;
    LONG clear;
  } cases[] = {
      {"reader.close", STATE_SYSTEM_FOCUSABLE, STATE_SYSTEM_UNAVAILABLE | STATE_SYSTEM_INVISIBLE},
      {"Quick", STATE_SYSTEM_CHECKED | STATE_SYSTEM_FOCUSABLE, 0},
      {"Agree", STATE_SYSTEM_FOCUSABLE, STATE_SYSTEM_CHECKED},
      {"Go", STATE_SYSTEM_UNAVAILABLE, STATE_SYSTEM_FOCUSABLE},
      {"Read", STATE_SYSTEM_LINKED, 0},
      {"reader.field", STATE_SYSTEM_READONLY, STATE_SYSTEM_FOCUSABLE},
      {"reader.combo", STATE_SYSTEM_COLLAPSED | STATE_SYSTEM_HASPOPUP, 0},
  };
  for (const Case& c : cases) {
    const ComPtr<IAccessible> child = Find(c.name);
    ASSERT_NE(child, nullptr) << c.name;
    const LONG state = NumberOf(child.get(), CHILDID_SELF, &IAccessible::get_accState);
    EXPECT_EQ(state & c.set, c.set) << c.name;
    EXPECT_EQ(state & c.clear, 0) << c.name;
  }
  const ComPtr<IAccessible> agree = Find("Agree");
  EXPECT_EQ(TextOf(agree.get(), CHILDID_SELF, &IAccessible::get_accDescription), L"Tick\r\nit");

  // The combo box holds its list, whose items are its simple children.
  const ComPtr<IAccessible> combo = Find("reader.combo");
  const auto lists = Children(combo.get());
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(Row(lists[0].get()), std::to_string(ROLE_SYSTEM_LIST) + "|reader.combo||");
  LONG items = 0;
  EXPECT_EQ(lists[0]->get_accChildCount(&items), S_OK);
  EXPECT_EQ(items, 2);
  EXPECT_EQ(Row(lists[0].get(), 2), std::to_string(ROLE_SYSTEM_LISTITEM) + "|D:\\||Select");
}

TEST_F(AccessibleTest, DefaultActionsClickAsTheMouseDoes) {
  const ComPtr<IAccessible> agree = Find("Agree");
  ASSERT_NE(agree, nullptr);
  EXPECT_EQ(agree->accDoDefaultAction(ChildId(CHILDID_SELF)), S_OK);
  // The click comes from the window's own loop, after the reader's call has returned.
  EXPECT_TRUE(Notices().empty());
  ASSERT_TRUE(PumpUntil([&] { return !m_window->m_recorder.m_events.empty(); }, 2000));
  EXPECT_THAT(Notices(), ElementsAre("selectchanged:ckbox", "click:ckbox"));
  EXPECT_EQ(Row(agree.get()), std::to_string(ROLE_SYSTEM_CHECKBUTTON) + "|Agree||Uncheck");

  // A disabled button cannot be pressed; enabled, it can.
  const ComPtr<IAccessible> go = Find("Go");
  EXPECT_EQ(go->accDoDefaultAction(ChildId(CHILDID_SELF)), DISP_E_MEMBERNOTFOUND);
  Control(L"btn_go")->SetEnabled(true);
  EXPECT_EQ(go->accDoDefaultAction(ChildId(CHILDID_SELF)), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return !m_window->m_recorder.m_events.empty(); }, 2000));
  EXPECT_THAT(Notices(), ElementsAre("click:btn_go"));

  // Choosing an item of the combo's list selects it, as the drop list does.
  const auto lists = Children(Find("reader.combo").get());
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0]->accDoDefaultAction(ChildId(2)), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return !m_window->m_recorder.m_events.empty(); }, 2000));
  EXPECT_THAT(Notices(), ElementsAre("itemselect:combo"));
  EXPECT_EQ(Row(Find("reader.combo").get()), std::to_string(ROLE_SYSTEM_COMBOBOX) + "|reader.combo|D:\\|Open");
}

TEST_F(AccessibleTest, AnObjectHeldPastItsPageOrWindowAnswersDisconnected) {
  ComPtr<IAccessible> root = Root();
  ComPtr<IAccessible> quick = Find("Quick");
  ASSERT_NE(quick, nullptr);
  // Another page: the control is hidden, no longer the window's child, and cannot be pressed.
  ASSERT_TRUE(static_cast<CTabLayoutUI*>(Control(L"pages"))->SelectItem(1));
  EXPECT_TRUE(NumberOf(quick.get(), CHILDID_SELF, &IAccessible::get_accState) & STATE_SYSTEM_INVISIBLE);
  EXPECT_EQ(quick->accDoDefaultAction(ChildId(CHILDID_SELF)), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(Find("Quick"), nullptr);
  EXPECT_NE(Find("Second page"), nullptr);

  // The window goes, then its object: both stay answerable, and say they are disconnected.
  DestroyWindow(m_hWnd);
  BSTR name = nullptr;
  EXPECT_EQ(quick->get_accName(ChildId(CHILDID_SELF), &name), CO_E_OBJNOTCONNECTED);
  EXPECT_EQ(name, nullptr);
  m_window.reset();
  LONG count = 0;
  EXPECT_EQ(root->get_accChildCount(&count), CO_E_OBJNOTCONNECTED);
  EXPECT_EQ(quick->accDoDefaultAction(ChildId(CHILDID_SELF)), CO_E_OBJNOTCONNECTED);
  quick.reset();
  root.reset();
}

TEST_F(AccessibleTest, ReadersHearOfFocusStatesValuesPagesAndAlerts) {
  g_eventWindow = m_hWnd;
  g_events.clear();
  const HWINEVENTHOOK hook = SetWinEventHook(EVENT_MIN, EVENT_MAX, nullptr, OnWinEvent, GetCurrentProcessId(), 0,
                                             WINEVENT_OUTOFCONTEXT);
  ASSERT_NE(hook, nullptr);
  CPaintManagerUI& pm = m_window->GetPaintManager();
  auto seen = [&](DWORD event, LONG child) {
    size_t count = 0;
    for (const SeenEvent& e : g_events) count += e.event == event && e.child == child;
    return count;
  };
  auto id = [&](const wchar_t* name) { return Control(name)->GetAccessibleId(); };

  // An alerting dialog announces itself as it opens.
  ShowWindow(m_hWnd, SW_HIDE);
  ShowWindow(m_hWnd, SW_SHOW);
  EXPECT_TRUE(PumpUntil([&] { return seen(EVENT_SYSTEM_ALERT, CHILDID_SELF) == 1; }, 2000));
  EXPECT_EQ(seen(EVENT_SYSTEM_DIALOGSTART, CHILDID_SELF), 1u);
  EXPECT_EQ(seen(EVENT_SYSTEM_DIALOGEND, CHILDID_SELF), 1u);

  pm.MoveFocus(false);
  EXPECT_TRUE(PumpUntil([&] { return seen(EVENT_OBJECT_FOCUS, id(L"btn_close")) == 1; }, 2000));
  static_cast<COptionUI*>(Control(L"ckbox"))->Selected(true);
  EXPECT_TRUE(PumpUntil([&] { return seen(EVENT_OBJECT_STATECHANGE, id(L"ckbox")) == 1; }, 2000));
  // A bar that moves three times between two paints is heard of once.
  auto* bar = static_cast<CSliderUI*>(Control(L"bar"));
  bar->SetValue(50);
  bar->SetValue(55);
  bar->SetValue(60);
  EXPECT_TRUE(PumpUntil([&] { return seen(EVENT_OBJECT_VALUECHANGE, id(L"bar")) >= 1; }, 2000));
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(seen(EVENT_OBJECT_VALUECHANGE, id(L"bar")), 1u);

  // A page change: the old page's controls hide, the new one's show, the children are reordered.
  ASSERT_TRUE(static_cast<CTabLayoutUI*>(Control(L"pages"))->SelectItem(1));
  EXPECT_TRUE(PumpUntil([&] { return seen(EVENT_OBJECT_SHOW, id(L"second_text")) == 1; }, 2000));
  EXPECT_EQ(seen(EVENT_OBJECT_HIDE, id(L"opt_quick")), 1u);
  EXPECT_EQ(seen(EVENT_OBJECT_HIDE, id(L"hidden")), 0u);
  EXPECT_GE(seen(EVENT_OBJECT_REORDER, CHILDID_SELF), 1u);
  UnhookWinEvent(hook);
}

// An open drop list is the combo's list to a reader, and its highlighted item is the focus.
TEST_F(AccessibleTest, AnOpenDropListIsTheComboListAndFollowsItsHotItem) {
  auto* combo = static_cast<CComboUI*>(Control(L"combo"));
  ASSERT_TRUE(combo->SelectItem(0));
  ASSERT_TRUE(combo->Activate());
  const HWND drop = FindWindowW(L"QorComboDrop", nullptr);
  ASSERT_NE(drop, nullptr);
  g_eventWindow = drop;
  g_events.clear();
  const HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_FOCUS, nullptr, OnWinEvent,
                                             GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
  ASSERT_NE(hook, nullptr);
  const ComPtr<IAccessible> list = WindowObject(drop);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Row(list.get()), std::to_string(ROLE_SYSTEM_LIST) + "|reader.combo||");
  EXPECT_EQ(Name(list.get(), 2), "D:\\");
  SendMessageW(drop, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_TRUE(PumpUntil([&] { return !g_events.empty(); }, 2000));
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].event, static_cast<DWORD>(EVENT_OBJECT_FOCUS));
  EXPECT_EQ(g_events[0].child, 2);
  UnhookWinEvent(hook);
  SendMessageW(drop, WM_KEYDOWN, VK_ESCAPE, 0);
  PumpUntil([&] { return !combo->IsDropped(); }, 2000);
}

}  // namespace
