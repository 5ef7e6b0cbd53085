// Tests of building controls from window descriptions: what the description gives, and errors
// reported instead of a crash.
#include "toolkit/dialog_builder.h"

#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "skin_test_support.h"
#include "toolkit/font_table.h"

namespace {

using testing::HasSubstr;

// Feeds window descriptions to CDialogBuilder, some from the test skin and some as literal XML,
// and checks what comes out. A successful build returns a control tree and leaves the window's
// attributes and fonts in the paint manager that was passed in; a failed one returns null and
// GetError holds the message. Files and includes are looked up in the skin that SkinTest loads
// once for the suite, so the tests depend on that skin's names and values.
class DialogBuilderTest : public SkinTest {};

TEST_F(DialogBuilderTest, ReadsWindowAttributesFontsAndIncludes) {
  Build(L"main.xml");
  EXPECT_EQ(m_pm.GetInitSize().cx, 400);
  EXPECT_EQ(m_pm.GetInitSize().cy, 300);
  // The rectangle has no width, yet window_test.cpp finds the caption at x = 100, so these numbers
  // are not plain corners.
  EXPECT_EQ(Describe(m_pm.GetCaptionRect()), "(0,0)-(0,40)");
  EXPECT_EQ(Describe(m_pm.GetSizeBox()), "(0,0)-(0,0)");
  EXPECT_TRUE(m_pm.IsLayered());
  // Font 3 comes from the included file.
  EXPECT_EQ(m_pm.GetFontTable().Resolve(3).face, L"宋体");
  EXPECT_EQ(m_pm.GetFontTable().Resolve(2).size, 16);
  EXPECT_TRUE(m_pm.GetFontTable().Resolve(2).bold);
  // An index the table lacks is the default font.
  EXPECT_EQ(m_pm.GetFontTable().Resolve(42).face, L"微软雅黑");

  auto* close = Find<CButtonUI>(L"btn_close");
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->GetToolTip(), L"Close\r\nthe window");
  EXPECT_TRUE(close->IsFloat());
  auto* combo = Find<CComboUI>(L"combo");
  ASSERT_NE(combo, nullptr);
  ASSERT_EQ(combo->GetCount(), 2);
  // Without the C++ escapes this is {"name":"D:\\"}: both backslashes of the JSON text must
  // survive the attribute reader.
  EXPECT_EQ(combo->GetItemAt(1)->GetUserData(), L"{\"name\":\"D:\\\\\"}");
  EXPECT_FALSE(Find(L"hidden")->IsVisible());
  EXPECT_FALSE(Find(L"bar")->IsMouseEnabled());
}

TEST_F(DialogBuilderTest, SharedFontsServeOtherWindows) {
  Build(L"main.xml");
  CPaintManagerUI other;
  // This manager never builds a window, so it can know font 3 only through a table that managers
  // share.
  EXPECT_EQ(other.GetFontTable().Resolve(3).face, L"宋体");
}

TEST_F(DialogBuilderTest, ReportsErrorsInsteadOfBuilding) {
  struct Case {
    const char* name;
    std::string xml;
    std::string error;  // part of the message
  } cases[] = {
      {"not XML", "<Window size=\"1,1\"><Label></Window>", "not well-formed XML"},
      {"empty", "", "not well-formed XML"},
      {"wrong root", "<Dialog/>", "must be <Window>"},
      {"no control", "<Window size=\"10,10\"><Font id=\"0\" size=\"12\"/></Window>", "no root control"},
      {"two roots", "<Window><Control/><Control/></Window>", "one root control"},
      {"unknown kind", "<Window><Gadget/></Window>", "line 1 <Gadget>: unknown control kind"},
      {"unknown attribute", "<Window><Label colour=\"#FF000000\"/></Window>", "colour"},
      {"bad value", "<Window><Label width=\"wide\"/></Window>", "width=\"wide\""},
      {"bad window value", "<Window size=\"big\"><Control/></Window>", "bad value \"big\" of size"},
      {"font without id", "<Window><Font size=\"12\"/><Control/></Window>", "no id"},
      {"missing include", "<Window><Include source=\"nowhere.xml\"/></Window>", "no file nowhere.xml"},
      {"control inside a label", "<Window><Label><Control/></Label></Window>", "<Label> holds no controls"},
      {"combo holds items only", "<Window><Combo><Label/></Combo></Window>", "only <ListLabelElement>"},
  };
  for (const Case& c : cases) {
    CPaintManagerUI manager;
    CDialogBuilder builder;
    // Declared after the manager, so a tree built by mistake is destroyed before the manager it
    // was built with.
    std::unique_ptr<CControlUI> root(builder.CreateFromText(c.xml, &manager));
    // Expectations rather than assertions, so one failing case does not hide those after it.
    EXPECT_EQ(root, nullptr) << c.name;
    EXPECT_THAT(WideName(builder.GetError()), HasSubstr(c.error)) << c.name;
  }
}

TEST_F(DialogBuilderTest, MissingWindowFileIsReported) {
  CDialogBuilder builder;
  std::unique_ptr<CControlUI> root(builder.Create(L"absent.xml", &m_pm));
  EXPECT_EQ(root, nullptr);
  EXPECT_THAT(WideName(builder.GetError()), HasSubstr("absent.xml"));
}

TEST_F(DialogBuilderTest, IncludesInsideControlsAndTheirDepth) {
  CDialogBuilder builder;
  std::unique_ptr<CControlUI> root(
      builder.CreateFromText("<Window><VerticalLayout name=\"v\"><Include source=\"common.xml\"/><Label "
                             "name=\"l\"/></VerticalLayout></Window>",
                             &m_pm));
  // The included file holds a font, which is no control: inside a layout it is refused.
  EXPECT_EQ(root, nullptr);
  // The position in the message is that of the included file, not of the Include element that
  // pulled it in.
  EXPECT_THAT(WideName(builder.GetError()), HasSubstr("common.xml line 4 <Font>: unknown control kind"));
}

// Makes a label for the element name Special and returns null for every other name, which leaves
// those to the builder.
class MadeControls : public IDialogBuilderCallback {
 public:
  CControlUI* CreateControl(const wchar_t* className) override {
    // Wrapping the name in a wstring compares characters; comparing the two pointers would compare
    // addresses.
    return std::wstring(className) == L"Special" ? new CLabelUI : nullptr;
  }
};

TEST_F(DialogBuilderTest, WindowMakesItsOwnKinds) {
  MadeControls callback;
  CDialogBuilder builder;
  std::unique_ptr<CControlUI> root(builder.CreateFromText(
      "<Window><VerticalLayout><Special name=\"s\" text=\"mine\"/></VerticalLayout></Window>", &m_pm, &callback));
  ASSERT_NE(root, nullptr) << WideName(builder.GetError());
  // Finding the label by name, and its text below, shows that attributes are applied to a control
  // from the callback too.
  CControlUI* special = root->FindControl(L"s");
  ASSERT_NE(special, nullptr);
  EXPECT_EQ(special->GetText(), L"mine");
}

}  // namespace
