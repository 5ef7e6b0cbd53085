// Tests of where the layouts put the test skin's controls: fixed, flexible, floating and padded
// children, at 96 and 144 DPI, and after a change of visibility or page.
#include <memory>

#include <gtest/gtest.h>

#include "skin_test_support.h"

namespace {

struct Expected {
  const wchar_t* control;
  const char* rect;
};

class LayoutTest : public SkinTest {
 protected:
  void ExpectRects(const std::vector<Expected>& expected) {
    for (const Expected& e : expected) EXPECT_EQ(Pos(e.control), e.rect) << WideName(e.control);
  }
};

TEST_F(LayoutTest, PlacesChildrenAt96Dpi) {
  Build(L"main.xml");
  ExpectRects({
      {L"root", "(0,0)-(400,300)"},
      {L"title", "(10,0)-(390,40)"},       // inset of the root
      {L"title_text", "(10,0)-(210,40)"},  // fixed width
      {L"btn_close", "(360,6)-(390,36)"},  // floating, from its parent's corner
      {L"pages", "(10,40)-(390,290)"},     // flexible: what the title leaves
      {L"fixed", "(20,60)-(120,90)"},      // after a fixed gap
      {L"gap", "(120,60)-(300,90)"},       // flexible gap between fixed children
      {L"btn_ok", "(300,60)-(380,90)"},
      {L"padded", "(40,96)-(350,116)"},   // padding on all four sides
      {L"marker", "(60,122)-(80,142)"},   // fixed size with left padding
      {L"filler", "(10,142)-(390,274)"},  // the hidden label takes no room
      {L"bar", "(30,274)-(370,280)"},     // bottom padding keeps it off the edge
  });
}

TEST_F(LayoutTest, ScalesEverythingAt144Dpi) {
  Build(L"main.xml", 144);
  EXPECT_EQ(m_pm.GetInitSize().cx, 600);
  EXPECT_EQ(m_pm.GetInitSize().cy, 450);
  ExpectRects({
      {L"root", "(0,0)-(600,450)"},
      {L"title", "(15,0)-(585,60)"},
      {L"btn_close", "(540,9)-(585,54)"},
      {L"fixed", "(30,90)-(180,135)"},
      {L"gap", "(180,90)-(450,135)"},
      {L"btn_ok", "(450,90)-(570,135)"},
      {L"padded", "(60,144)-(525,174)"},
      {L"marker", "(90,183)-(120,213)"},
      {L"filler", "(15,213)-(585,411)"},
      {L"bar", "(45,411)-(555,420)"},
  });
}

TEST_F(LayoutTest, ShowingAControlTakesItsRoomFromTheFlexibleOne) {
  Build(L"main.xml");
  Find(L"hidden")->SetVisible(true);
  CRenderTarget target;
  ASSERT_TRUE(m_pm.RenderOffscreen(target));
  ExpectRects({
      {L"hidden", "(10,142)-(390,162)"},
      {L"filler", "(10,162)-(390,274)"},
      {L"bar", "(30,274)-(370,280)"},
  });
}

TEST_F(LayoutTest, FlexibleChildKeepsItsMinimumWhenSpaceRunsOut) {
  CDialogBuilder builder;
  std::unique_ptr<CControlUI> root(builder.CreateFromText(
      "<Window size=\"100,20\"><HorizontalLayout><Control name=\"a\" width=\"80\"/>"
      "<Control name=\"flex\" minwidth=\"50\"/><Control name=\"b\" width=\"10\"/></HorizontalLayout></Window>",
      &m_pm));
  ASSERT_NE(root, nullptr) << WideName(builder.GetError());
  m_pm.AttachDialog(root.release());
  CRenderTarget target;
  ASSERT_TRUE(m_pm.RenderOffscreen(target));
  ExpectRects({{L"a", "(0,0)-(80,20)"}, {L"flex", "(80,0)-(130,20)"}, {L"b", "(130,0)-(140,20)"}});
}

TEST_F(LayoutTest, OnlyTheSelectedPageIsShownAndHit) {
  Build(L"main.xml");
  auto* pages = Find<CTabLayoutUI>(L"pages");
  ASSERT_NE(pages, nullptr);
  const POINT insideOk{310, 70};
  EXPECT_EQ(m_pm.FindControl(insideOk), Find(L"btn_ok"));
  ASSERT_TRUE(pages->SelectItem(1));
  EXPECT_FALSE(pages->SelectItem(3));
  EXPECT_EQ(pages->GetCurSel(), 1);
  CRenderTarget target;
  ASSERT_TRUE(m_pm.RenderOffscreen(target));
  EXPECT_FALSE(Find(L"btn_ok")->IsShown());
  EXPECT_TRUE(Find(L"ckbox_a")->IsShown());
  EXPECT_NE(m_pm.FindControl(insideOk), Find(L"btn_ok"));
  EXPECT_EQ(Pos(L"ckbox_a"), "(30,50)-(190,72)");
}

}  // namespace
