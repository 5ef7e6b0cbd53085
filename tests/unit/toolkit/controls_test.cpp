// Tests of the controls' behaviour through their notifications: clicks, check boxes, combo
// selection, keyboard focus order and animation frames.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "skin_test_support.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Drives the controls by direct calls and checks what they report and draw. One recorder on the
// paint manager gathers the notifications of the whole skin in a single ordered list, which Take
// hands out between steps. Tests select page 1 of "pages" to reach the controls there, since a
// control on an unselected page refuses activation and is skipped by the focus.
class ControlsTest : public SkinTest {
 protected:
  void SetUp() override {
    Build(L"main.xml");
    // Added after the build, so the list starts without anything raised while the skin was
    // loading.
    m_pm.AddNotifier(&m_recorder);
  }
  // Returns the events and leaves the list empty, so each expectation covers only what happened
  // since the last call.
  std::vector<std::string> Take() { return std::exchange(m_recorder.m_events, {}); }
  NotifyRecorder m_recorder;
};

TEST_F(ControlsTest, ButtonClicksOnlyWhenEnabledAndShown) {
  auto* ok = Find<CButtonUI>(L"btn_ok");
  EXPECT_TRUE(ok->Activate());
  EXPECT_THAT(Take(), ElementsAre("click:btn_ok"));
  ok->SetEnabled(false);
  EXPECT_FALSE(ok->Activate());
  ok->SetEnabled(true);
  ASSERT_TRUE(Find<CTabLayoutUI>(L"pages")->SelectItem(1));
  EXPECT_FALSE(ok->Activate());
  // Covers everything since the first click: neither refused activation, nor the change of page,
  // left a notification.
  EXPECT_THAT(Take(), IsEmpty());
}

TEST_F(ControlsTest, CheckBoxTogglesAndNotifiesProgramChanges) {
  ASSERT_TRUE(Find<CTabLayoutUI>(L"pages")->SelectItem(1));
  auto* a = Find<CCheckBoxUI>(L"ckbox_a");
  auto* b = Find<CCheckBoxUI>(L"ckbox_b");
  ASSERT_TRUE(a->IsSelected());
  ASSERT_FALSE(b->IsSelected());
  // A click toggles one box and leaves the others alone (no groups).
  EXPECT_TRUE(b->Activate());
  EXPECT_TRUE(b->IsSelected());
  EXPECT_TRUE(a->IsSelected());
  // The state change is reported before the click, so a click handler already sees the new state.
  EXPECT_THAT(Take(), ElementsAre("selectchanged:ckbox_b", "click:ckbox_b"));
  EXPECT_TRUE(b->Activate());
  EXPECT_FALSE(b->IsSelected());
  EXPECT_THAT(Take(), ElementsAre("selectchanged:ckbox_b", "click:ckbox_b"));
  // The program's own changes notify too, unless told not to; no change, no notification.
  a->Selected(false);
  a->Selected(false);
  a->Selected(true, false);
  EXPECT_TRUE(a->IsSelected());
  // Three calls, one event: the first clears the box, the second changes nothing, the third is
  // told to be silent.
  EXPECT_THAT(Take(), ElementsAre("selectchanged:ckbox_a"));
}

TEST_F(ControlsTest, ComboSelectsItemsByIndex) {
  auto* combo = Find<CComboUI>(L"combo");
  std::vector<std::pair<WPARAM, LPARAM>> values;
  // The shared recorder's entries show only event and control name, so this one keeps the two
  // parameters.
  class Values : public INotifyUI {
   public:
    explicit Values(std::vector<std::pair<WPARAM, LPARAM>>& out) : m_out(out) {}
    void Notify(TNotifyUI& msg) override { m_out.emplace_back(msg.wParam, msg.lParam); }
    std::vector<std::pair<WPARAM, LPARAM>>& m_out;
  } recorder(values);
  m_pm.AddNotifier(&recorder);
  EXPECT_EQ(combo->GetCurSel(), -1);
  EXPECT_EQ(combo->GetText(), L"");
  EXPECT_TRUE(combo->SelectItem(1));
  EXPECT_EQ(combo->GetText(), L"D:\\");
  EXPECT_TRUE(combo->SelectItem(1));  // the same item: no notification
  // The combo has two items at this point, so index 2 is refused; it becomes valid once a third is
  // added below.
  EXPECT_FALSE(combo->SelectItem(2));
  EXPECT_TRUE(combo->SelectItem(0, false));
  EXPECT_EQ(combo->GetCurSel(), 0);
  auto* item = new CListLabelElementUI;
  item->SetText(L"E:\\");
  item->SetUserData(L"{\"name\":\"E:\\\\\"}");
  ASSERT_TRUE(combo->Add(item));
  EXPECT_TRUE(combo->SelectItem(2));
  EXPECT_EQ(combo->GetItemAt(combo->GetCurSel())->GetUserData(), L"{\"name\":\"E:\\\\\"}");
  // The recorder is a local object and the paint manager outlives it, so it has to be unhooked
  // before the test ends.
  m_pm.RemoveNotifier(&recorder);
  EXPECT_THAT(Take(), ElementsAre("itemselect:combo", "itemselect:combo"));
  // wParam is the new index, lParam the previous one. The second pair is (2, 0), not (2, 1),
  // because the silent SelectItem(0, false) still moved the selection.
  EXPECT_THAT(values,
              ElementsAre(std::make_pair(WPARAM{1}, static_cast<LPARAM>(-1)), std::make_pair(WPARAM{2}, LPARAM{0})));
  combo->RemoveAll();
  EXPECT_EQ(combo->GetCurSel(), -1);
}

TEST_F(ControlsTest, TabMovesFocusOverEnabledShownControlsInTreeOrder) {
  // Moves the focus up to the given number of steps and lists where it lands, stopping early if
  // there is nowhere to go.
  auto order = [&](bool backward, int steps) {
    std::vector<std::string> names;
    for (int i = 0; i < steps; ++i) {
      if (!m_pm.MoveFocus(backward)) break;
      names.push_back(WideName(m_pm.GetFocus()->GetName()));
    }
    return names;
  };
  EXPECT_THAT(order(false, 3), ElementsAre("btn_close", "btn_ok", "btn_close"));
  ASSERT_TRUE(Find<CTabLayoutUI>(L"pages")->SelectItem(1));
  Find(L"ckbox_b")->SetEnabled(false);
  // Clears the focus so that the next walk starts from the first control again.
  m_pm.SetFocus(nullptr);
  EXPECT_THAT(order(false, 5), ElementsAre("btn_close", "ckbox_a", "combo", "btn_go", "btn_close"));
  // Goes on from btn_close, where the forward walk ended, so the first step back wraps round to
  // the last control.
  EXPECT_THAT(order(true, 2), ElementsAre("btn_go", "combo"));
}

TEST_F(ControlsTest, AnimationFramesAndTheirDelays) {
  const CSkinImage* spin = m_pm.GetImage(L"anim/spin.gif");
  ASSERT_NE(spin, nullptr);
  EXPECT_EQ(spin->FrameCount(), 3u);
  EXPECT_EQ(spin->FrameDelay(0), 100u);
  EXPECT_EQ(spin->FrameDelay(1), 200u);
  EXPECT_EQ(spin->FrameDelay(2), 300u);
  const CSkinImage* still = m_pm.GetImage(L"icon/marker.png");
  ASSERT_NE(still, nullptr);
  EXPECT_EQ(still->FrameCount(), 1u);
  EXPECT_EQ(m_pm.GetImage(L"icon/none.png"), nullptr);

  // Each frame is drawn: red, green, blue.
  auto* anim = Find<CGifAnimUI>(L"anim");
  ASSERT_TRUE(Find<CTabLayoutUI>(L"pages")->SelectItem(1));
  CRenderTarget target;
  ASSERT_TRUE(m_pm.RenderOffscreen(target));
  // Read after a render with page 1 selected, so that the point lies in the control as drawn.
  const POINT centre{(anim->GetPos().left + anim->GetPos().right) / 2,
                     (anim->GetPos().top + anim->GetPos().bottom) / 2};
  std::vector<DWORD> colours;
  for (int frame = 0; frame < 4; ++frame) {
    ASSERT_TRUE(m_pm.RenderOffscreen(target));
    colours.push_back(target.Pixel(centre.x, centre.y));
    // Calls the timer handler directly, so the test does not wait for the frame delays.
    anim->OnTimer(1);
  }
  // Four pictures of three frames: the fourth is red again, which shows the wrap.
  EXPECT_THAT(colours, ElementsAre(0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFF0000u));
  // A new image starts at its first frame.
  anim->SetBkImage(L"anim/other.gif");
  EXPECT_EQ(anim->GetBkImage(), L"anim/other.gif");
  // Four ticks had left the old image on frame 1, so 0 here proves the reset.
  EXPECT_EQ(anim->GetFrame(), 0u);
  ASSERT_TRUE(m_pm.RenderOffscreen(target));
  EXPECT_EQ(target.Pixel(centre.x, centre.y), 0xFFFFFF00u);
}

}  // namespace
