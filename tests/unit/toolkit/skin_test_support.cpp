// What the toolkit's tests share.
#include "skin_test_support.h"

#include <fstream>
#include <iterator>
#include <memory>

#include "util/string_utils.h"

// Loads the test skin once per suite, then builds a window description into the fixture's paint
// manager and lays it out by rendering off screen. Positions and notifications are turned into
// strings so that tests can compare them directly.
bool LoadTestSkin() {
  std::ifstream file((CPaintManagerUI::GetInstancePath() + L"test_skin.zip").c_str(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A file that cannot be opened yields no bytes and so false.
  return !bytes.empty() && CPaintManagerUI::SetResourceZip(bytes.data(), bytes.size());
}

std::string Describe(const RECT& rect) {
  return "(" + std::to_string(rect.left) + "," + std::to_string(rect.top) + ")-(" + std::to_string(rect.right) + "," +
         std::to_string(rect.bottom) + ")";
}

void NotifyRecorder::Notify(TNotifyUI& msg) {
  // A notification without a sender is recorded as its type and a bare colon.
  m_events.push_back(WideToUtf8(msg.sType) + ":" + (msg.pSender != nullptr ? WideToUtf8(msg.pSender->GetName()) : ""));
}

void SkinTest::SetUpTestSuite() { ASSERT_TRUE(LoadTestSkin()); }

void SkinTest::Build(const std::wstring& file, int dpi) {
  CDialogBuilder builder;
  std::unique_ptr<CControlUI> root(builder.Create(file, &m_pm));
  ASSERT_NE(root, nullptr) << WideName(builder.GetError());
  m_pm.SetDPI(dpi);
  // The manager takes over the tree here; until then the unique_ptr frees it if the assertion
  // above returns early.
  m_pm.AttachDialog(root.release());
  CRenderTarget target;
  // Rendering lays the tree out at the window's size.
  ASSERT_TRUE(m_pm.RenderOffscreen(target));
}

std::string SkinTest::Pos(const std::wstring& name) {
  const CControlUI* control = m_pm.FindControl(name);
  // The text for an absent control matches no rectangle, so a comparison fails and names the
  // control.
  return control != nullptr ? Describe(control->GetPos()) : "missing " + WideName(name);
}

std::string SkinTest::WideName(const std::wstring& name) { return WideToUtf8(name); }
