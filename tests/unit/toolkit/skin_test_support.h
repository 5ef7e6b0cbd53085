// What the toolkit's tests share: the test skin, windows built from it off screen, rectangles
// that print, and a recorder of notifications.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "toolkit/toolkit.h"

// The test skin's archive (test_skin.zip beside the test program) as the toolkit's skin;
// false when it is missing or unreadable.
bool LoadTestSkin();

// "(left,top)-(right,bottom)", for comparisons whose failure shows the rectangles.
std::string Describe(const RECT& rect);

// Records every notification as "type:sender name".
class NotifyRecorder : public INotifyUI {
 public:
  void Notify(TNotifyUI& msg) override;
  std::vector<std::string> m_events;
};

// A test with the test skin loaded and one window description built off screen.
class SkinTest : public testing::Test {
 protected:
  static void SetUpTestSuite();
  // Builds the skin file into m_pm at dpi and attaches it; fails the test when it cannot.
  void Build(const std::wstring& file, int dpi = USER_DEFAULT_SCREEN_DPI);
  // The named control (fails the test when the skin lacks it) as its kind.
  template <typename Control = CControlUI>
  Control* Find(const std::wstring& name) {
    auto* control = dynamic_cast<Control*>(m_pm.FindControl(name));
    EXPECT_NE(control, nullptr) << "no control of that kind named " << WideName(name);
    return control;
  }
  std::string Pos(const std::wstring& name);
  static std::string WideName(const std::wstring& name);

  CPaintManagerUI m_pm;
};
