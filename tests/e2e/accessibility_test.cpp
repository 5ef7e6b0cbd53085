// The program as a screen reader meets it: its window's accessible objects read from this process
// through AccessibleObjectFromWindow, and a quick install driven through the objects' default
// actions. (Wine delivers no WinEvents to an out-of-context hook of another process: the events are
// seen in-process, by the toolkit's and the ui's tests.) The tree of every page is kept as a text
// artifact beside the screenshots, in the user's language.
#include <windows.h>
#include <oleacc.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "accessible_reader.h"
#include "app/language.h"
#include "program_harness.h"

namespace {

using namespace e2e;
using namespace reader;

// One object (or simple child) as read at one moment.
struct Element {
  LONG role = 0;
  LONG state = 0;
  std::wstring name;
  std::wstring value;
  std::wstring description;
  std::wstring action;
  std::vector<Element> children;
};

Element Read(IAccessible* object, LONG id) {
  Element element;
  element.role = std::max(0L, NumberOf(object, id, &IAccessible::get_accRole));
  element.state = std::max(0L, NumberOf(object, id, &IAccessible::get_accState));
  element.name = TextOf(object, id, &IAccessible::get_accName);
  element.value = TextOf(object, id, &IAccessible::get_accValue);
  element.description = TextOf(object, id, &IAccessible::get_accDescription);
  element.action = TextOf(object, id, &IAccessible::get_accDefaultAction);
  if (id != CHILDID_SELF) return element;
  for (auto& [childObject, childId] : ChildrenOf(object)) {
    element.children.push_back(childObject ? Read(childObject.get(), CHILDID_SELF) : Read(object, childId));
  }
  return element;
}

Element ReadWindow(HWND window) {
  const ComPtr<IAccessible> object = WindowObject(window);
  return object ? Read(object.get(), CHILDID_SELF) : Element();
}

// The first element below root (root included) of that role and name; null when none.
const Element* Find(const Element& root, LONG role, const std::wstring& name) {
  if (root.role == role && root.name == name) return &root;
  for (const Element& child : root.children) {
    if (const Element* found = Find(child, role, name)) return found;
  }
  return nullptr;
}

std::wstring Text(const char* key) { return GetLanguageText(key); }

std::wstring RoleText(LONG role) {
  wchar_t text[128] = {};
  GetRoleTextW(static_cast<DWORD>(role), text, static_cast<UINT>(std::size(text)));
  return text;
}

std::wstring StateText(LONG state) {
  std::wstring text;
  for (int bit = 0; bit < 31; ++bit) {
    if ((state & (1L << bit)) == 0) continue;
    wchar_t name[128] = {};
    GetStateTextW(static_cast<DWORD>(1L << bit), name, static_cast<UINT>(std::size(name)));
    text += (text.empty() ? L"" : L", ") + std::wstring(name);
  }
  return text;
}

void Dump(const Element& element, int depth, std::wstring& out) {
  out += std::wstring(static_cast<size_t>(depth) * 2, L' ') + RoleText(element.role) + L" \"" + element.name + L"\"";
  if (!element.value.empty()) out += L" value=\"" + element.value + L"\"";
  if (element.state != 0) out += L" [" + StateText(element.state) + L"]";
  if (!element.action.empty()) out += L" action=" + element.action;
  if (!element.description.empty()) out += L" description=\"" + element.description + L"\"";
  out += L"\n";
  for (const Element& child : element.children) Dump(child, depth + 1, out);
}

// Every element a reader meets has a role and says what it is.
void ExpectNamed(const Element& element, const std::string& page) {
  EXPECT_NE(element.role, 0) << page;
  EXPECT_FALSE(element.name.empty()) << page << ": a nameless " << WideToUtf8(RoleText(element.role));
  for (const Element& child : element.children) ExpectNamed(child, page);
}

struct Expected {
  LONG role;
  const char* key;
};

class AccessibilityTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  }
  void TearDown() override {
    CoUninitialize();
    ProgramTest::TearDown();
  }

  // Waits until the window's tree holds an element of that role and text, and returns the tree.
  // A page may change while a tree is read (its children counted on one page, listed on the
  // next): the tree counts once two reads in a row have the same roles.
  bool WaitForElement(LONG role, const std::wstring& name, Element& tree, DWORD timeoutMs = kStepMs) {
    std::vector<LONG> lastRoles;
    return PumpUntil(
        [&] {
          tree = ReadWindow(m_window);
          std::vector<LONG> roles;
          Roles(tree, roles);
          const bool stable = roles == lastRoles;
          lastRoles = roles;
          const Element* found = Find(tree, role, name);
          return stable && found != nullptr && (found->state & STATE_SYSTEM_INVISIBLE) == 0;
        },
        timeoutMs);
  }
  static void Roles(const Element& element, std::vector<LONG>& roles) {
    roles.push_back(element.role);
    for (const Element& child : element.children) Roles(child, roles);
  }
  // The page's tree: read, checked for names and the expected elements, and kept as an artifact.
  Element Page(const std::wstring& page, LONG waitRole, const char* waitKey, const std::vector<Expected>& expected) {
    Element tree;
    EXPECT_TRUE(WaitForElement(waitRole, Text(waitKey), tree)) << WideToUtf8(page) << " never showed " << waitKey;
    KeepTree(page, tree);
    EXPECT_EQ(tree.role, ROLE_SYSTEM_CLIENT);
    EXPECT_EQ(tree.name, Text("RPAInstall_Acc_Window"));
    ExpectNamed(tree, WideToUtf8(page));
    for (const Expected& element : expected) {
      EXPECT_NE(Find(tree, element.role, Text(element.key)), nullptr)
          << WideToUtf8(page) << ": no " << WideToUtf8(RoleText(element.role)) << " " << element.key;
    }
    return tree;
  }
  void KeepTree(const std::wstring& page, const Element& tree) {
    std::wstring text;
    Dump(tree, 0, text);
    const std::wstring artifacts = GetModuleFolderW() + L"..\\artifacts";
    const std::wstring folder = artifacts + L"\\program-" + Utf8ToWide(GetUserLanguageCode());
    for (const std::wstring& made : {artifacts, folder}) CreateDirectoryW(made.c_str(), nullptr);
    WriteBytes(folder + L"\\accessibility-" + page + L".txt", WideToUtf8(text));
  }
  // The default action of the window's element of that role and name; its result.
  HRESULT DoDefault(HWND window, LONG role, const std::wstring& name) {
    const ComPtr<IAccessible> object = WindowObject(window);
    if (!object) return E_FAIL;
    for (auto& [child, id] : ChildrenOf(object.get())) {
      if (!child) continue;
      const Element element = Read(child.get(), CHILDID_SELF);
      if (element.role == role && element.name == name) return child->accDoDefaultAction(ChildId(CHILDID_SELF));
    }
    return DISP_E_MEMBERNOTFOUND;
  }
  HRESULT Press(LONG role, const char* key) { return DoDefault(m_window, role, Text(key)); }
  LONG StateOf(LONG role, const char* key) {
    const Element tree = ReadWindow(m_window);
    const Element* element = Find(tree, role, Text(key));
    return element != nullptr ? element->state : -1;
  }
  // The control the window's object says has the focus; an empty element when none has.
  Element Focused() {
    const ComPtr<IAccessible> window = WindowObject(m_window);
    VARIANT focus;
    VariantInit(&focus);
    Element element;
    if (window && window->get_accFocus(&focus) == S_OK && focus.vt == VT_DISPATCH) {
      IAccessible* control = nullptr;
      if (SUCCEEDED(focus.pdispVal->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&control)))) {
        element = Read(control, CHILDID_SELF);
        control->Release();
      }
    }
    VariantClear(&focus);
    return element;
  }
};

// A quick install with every page read as a reader reads it, in the user's language: names,
// roles, states and values, the focus as Tab moves it, the quit question; the pages' trees are kept
// as artifacts.
TEST_F(AccessibilityTest, EveryPageReadsOutInTheUsersLanguage) {
  PointAt("missing.task", "RPASetupData_x64.rbz");
  Start();
  const std::vector<Expected> titleBar = {{ROLE_SYSTEM_PUSHBUTTON, "RPAInstall_Acc_Minimize"},
                                          {ROLE_SYSTEM_PUSHBUTTON, "RPAInstall_Acc_Close"}};
  auto with = [&](std::vector<Expected> page) {
    page.insert(page.end(), titleBar.begin(), titleBar.end());
    return page;
  };
  Page(L"0-check", ROLE_SYSTEM_PROGRESSBAR, "RPAInstall_Acc_CheckProgress",
       with({{ROLE_SYSTEM_STATICTEXT, "RPAInstall_Mini_CheckInstall"}}));
  Page(L"5-failed", ROLE_SYSTEM_PUSHBUTTON, "RPAInstall_Retry", with({{ROLE_SYSTEM_STATICTEXT, "RPAInstall_Mini_FailureMsg"}}));

  PointAt(kReleaseTaskFile, "RPASetupData_x64.rbz");
  ASSERT_EQ(Press(ROLE_SYSTEM_PUSHBUTTON, "RPAInstall_Retry"), S_OK);
  Element tree = Page(L"1-quick", ROLE_SYSTEM_RADIOBUTTON, "RPAInstall_Ckbox_Quick",
                      with({{ROLE_SYSTEM_STATICTEXT, "RPAInstall_Label_Title_Wel"},
                            {ROLE_SYSTEM_STATICTEXT, "RPAInstall_Label_Tips_Quick"},
                            {ROLE_SYSTEM_RADIOBUTTON, "RPAInstall_Ckbox_Custom"},
                            {ROLE_SYSTEM_STATICTEXT, "RPAInstall_Label_Tips_Custom"},
                            {ROLE_SYSTEM_CHECKBUTTON, "RPAInstall_Mini_Agree"},
                            {ROLE_SYSTEM_LINK, "RPAInstall_Mini_Link"},
                            {ROLE_SYSTEM_PUSHBUTTON, "RPAInstall_Custom_Install"}}));
  EXPECT_TRUE(StateOf(ROLE_SYSTEM_RADIOBUTTON, "RPAInstall_Ckbox_Quick") & STATE_SYSTEM_CHECKED);
  // The install button waits for the agreement, and no default action gets past it.
  EXPECT_TRUE(StateOf(ROLE_SYSTEM_PUSHBUTTON, "RPAInstall_Custom_Install") & STATE_SYSTEM_UNAVAILABLE);
  EXPECT_EQ(Press(ROLE_SYSTEM_PUSHBUTTON, "RPAInstall_Custom_Install"), DISP_E_MEMBERNOTFOUND);
  ASSERT_EQ(Press(ROLE_SYSTEM_CHECKBUTTON, "RPAInstall_Mini_Agree"), S_OK);
  EXPECT_TRUE(PumpUntil(
      [&] { return !(StateOf(ROLE_SYSTEM_PUSHBUTTON, "RPAInstall_Custom_Install") & STATE_SYSTEM_UNAVAILABLE); }, 5000));
  EXPECT_TRUE(StateOf(ROLE_SYSTEM_CHECKBUTTON, "RPAInstall_Mini_Agree") & STATE_SYSTEM_CHECKED);

  // The custom page, and the focus as Tab moves it through its controls.
  ASSERT_EQ(Press(ROLE_SYSTEM_RADIOBUTTON, "RPAInstall_Ckbox_Custom"), S_OK);
  Element quick;
  ASSERT_TRUE(WaitForElement(ROLE_SYSTEM_PUSHBUTTON, Text("RPAInstall_Next"), quick, 5000));
  ASSERT_EQ(Press(ROLE_SYSTEM_PUSHBUTTON, "RPAInstall_Next"), S_OK);
  tree = Page(L"2-custom", ROLE_SYSTEM_CHECKBUTTON, "RPAInstall_Setup_Studio",
              with({{ROLE_SYSTEM_STATICTEXT, "RPAInstall_Label_Title_Custom"},
                    {ROLE_SYSTEM_STATICTEXT, "RPAInstall_Setup_Module"},
                    {ROLE_SYSTEM_CHECKBUTTON, "RPAInstall_Setup_Assist"},
                    {ROLE_SYSTEM_CHECKBUTTON, "RPAInstall_Setup_Attentd"},
                    {ROLE_SYSTEM_STATICTEXT, "RPAInstall_Install_Path"},
                    {ROLE_SYSTEM_TEXT, "RPAInstall_Acc_Folder"},
                    {ROLE_SYSTEM_COMBOBOX, "RPAInstall_Acc_Drive"},
                    {ROLE_SYSTEM_PUSHBUTTON, "RPAInstall_Mini_Return"},
                    {ROLE_SYSTEM_PUSHBUTTON, "RPAInstall_Mini_Install"}}));
  const Element* studio = Find(tree, ROLE_SYSTEM_CHECKBUTTON, Text("RPAInstall_Setup_Studio"));
  const Element* folder = Find(tree, ROLE_SYSTEM_TEXT, Text("RPAInstall_Acc_Folder"));
  const Element* drive = Find(tree, ROLE_SYSTEM_COMBOBOX, Text("RPAInstall_Acc_Drive"));
  ASSERT_TRUE(studio != nullptr && folder != nullptr && drive != nullptr);
  EXPECT_EQ(studio->description, Text("RPAInstall_Setup_Studio_Tooltips"));
  EXPECT_EQ(studio->action, L"Uncheck");
  EXPECT_EQ(folder->value, m_install);
  EXPECT_EQ(drive->value, L"D:\\");
  ASSERT_EQ(drive->children.size(), 1u);
  EXPECT_EQ(drive->children[0].role, ROLE_SYSTEM_LIST);
  EXPECT_GE(drive->children[0].children.size(), 2u);
  // Tab moves the focus through the page's controls, and the window's object follows it.
  SetForegroundWindow(m_window);
  for (const char* key : {"RPAInstall_Acc_Minimize", "RPAInstall_Acc_Close", "RPAInstall_Setup_Studio",
                          "RPAInstall_Setup_Assist", "RPAInstall_Setup_Attentd", "RPAInstall_Acc_Drive",
                          "RPAInstall_Mini_Return", "RPAInstall_Mini_Install"}) {
    wizard::Press(VK_TAB);
    Element focused;
    EXPECT_TRUE(PumpUntil(
        [&] {
          focused = Focused();
          return focused.name == Text(key);
        },
        5000))
        << key << ", the focus is on " << WideToUtf8(focused.name);
    EXPECT_TRUE(focused.state & STATE_SYSTEM_FOCUSED) << key;
  }

  // Back to the quick choice and its install, all through default actions.
  ASSERT_EQ(Press(ROLE_SYSTEM_PUSHBUTTON, "RPAInstall_Mini_Return"), S_OK);
  ASSERT_TRUE(WaitForElement(ROLE_SYSTEM_RADIOBUTTON, Text("RPAInstall_Ckbox_Quick"), quick, 5000));
  ASSERT_EQ(Press(ROLE_SYSTEM_RADIOBUTTON, "RPAInstall_Ckbox_Quick"), S_OK);
  ASSERT_TRUE(WaitForElement(ROLE_SYSTEM_PUSHBUTTON, Text("RPAInstall_Custom_Install"), quick, 5000));
  ASSERT_EQ(Press(ROLE_SYSTEM_PUSHBUTTON, "RPAInstall_Custom_Install"), S_OK);
  Page(L"3-installing", ROLE_SYSTEM_PROGRESSBAR, "RPAInstall_Acc_TotalProgress",
       with({{ROLE_SYSTEM_STATICTEXT, "RPAInstall_Mini_Installing"},
             {ROLE_SYSTEM_PROGRESSBAR, "RPAInstall_Acc_StepProgress"}}));

  // The quit question is a dialog whose description is its text.
  SetForegroundWindow(m_window);
  wizard::Press(VK_ESCAPE);
  ASSERT_TRUE(WaitForBox()) << Log();
  const HWND box = ShownMessageBox();
  const Element boxTree = ReadWindow(box);
  KeepTree(L"3-installing-quit-box", boxTree);
  EXPECT_EQ(boxTree.role, ROLE_SYSTEM_DIALOG);
  EXPECT_EQ(boxTree.name, Text("RPAInstall_Msg_Title"));
  EXPECT_EQ(boxTree.description, Text("RPAInstall_Msg_Content"));
  ExpectNamed(boxTree, "quit box");
  for (const char* key : {"RPAInstall_Msg_Ok", "RPAInstall_Msg_Cancel", "RPAInstall_Acc_Close"}) {
    EXPECT_NE(Find(boxTree, ROLE_SYSTEM_PUSHBUTTON, Text(key)), nullptr) << key;
  }
  ASSERT_EQ(DoDefault(box, ROLE_SYSTEM_PUSHBUTTON, Text("RPAInstall_Msg_Cancel")), S_OK);
  EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(box); }, 5000));

  // The bars follow the install up to the finish page.
  std::vector<int> overall;
  Element finished;
  ASSERT_TRUE(PumpUntil(
      [&] {
        finished = ReadWindow(m_window);
        const Element* bar = Find(finished, ROLE_SYSTEM_PROGRESSBAR, Text("RPAInstall_Acc_TotalProgress"));
        if (bar != nullptr && !(bar->state & STATE_SYSTEM_INVISIBLE)) overall.push_back(_wtoi(bar->value.c_str()));
        return Find(finished, ROLE_SYSTEM_PUSHBUTTON, Text("RPAInstall_Finish")) != nullptr;
      },
      kInstallMs))
      << Log();
  ASSERT_FALSE(overall.empty());
  EXPECT_TRUE(std::is_sorted(overall.begin(), overall.end())) << testing::PrintToString(overall);
  EXPECT_GT(overall.back(), overall.front()) << testing::PrintToString(overall);
  Page(L"4-finished", ROLE_SYSTEM_PUSHBUTTON, "RPAInstall_Finish",
       with({{ROLE_SYSTEM_STATICTEXT, "RPAInstall_InstallAssistRobot_Tip"}}));
  ASSERT_EQ(Press(ROLE_SYSTEM_PUSHBUTTON, "RPAInstall_Finish"), S_OK);
  EXPECT_EQ(ExitCode(), 0) << Log();
  EXPECT_TRUE(WaitUntil([&] { return Exists(m_install + L"\\Studio\\QORStudio.exe.started"); }, kStepMs));
}

// A quick install through the accessible objects alone: tick the agreement, press install, press
// finish.
TEST_F(AccessibilityTest, AQuickInstallThroughDefaultActionsAlone) {
  Start();
  Element tree;
  ASSERT_TRUE(WaitForElement(ROLE_SYSTEM_CHECKBUTTON, Text("RPAInstall_Mini_Agree"), tree)) << Log();
  ASSERT_EQ(Press(ROLE_SYSTEM_CHECKBUTTON, "RPAInstall_Mini_Agree"), S_OK);
  ASSERT_TRUE(PumpUntil(
      [&] { return !(StateOf(ROLE_SYSTEM_PUSHBUTTON, "RPAInstall_Custom_Install") & STATE_SYSTEM_UNAVAILABLE); }, 5000));
  ASSERT_EQ(Press(ROLE_SYSTEM_PUSHBUTTON, "RPAInstall_Custom_Install"), S_OK);
  ASSERT_TRUE(WaitForElement(ROLE_SYSTEM_PUSHBUTTON, Text("RPAInstall_Finish"), tree, kInstallMs)) << Log();
  EXPECT_EQ(product::RegText(L"SOFTWARE\\VUD2020", L"RPAPath"), m_install);
  ASSERT_EQ(Press(ROLE_SYSTEM_PUSHBUTTON, "RPAInstall_Finish"), S_OK);
  EXPECT_EQ(ExitCode(), 0) << Log();
  EXPECT_TRUE(FileExistsW(m_install + L"\\Studio\\QORStudio.exe"));
  EXPECT_TRUE(WaitUntil([&] { return Exists(m_install + L"\\Studio\\QORStudio.exe.started"); }, kStepMs));
}

}  // namespace
