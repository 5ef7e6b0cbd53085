// The real window under the X server: a skinned window built from the test skin, driven by real
// input from xdotool (clicks, Tab, Shift+Tab, Space, Enter), checked by the notifications it
// records; a screenshot of the screen and the window's own picture are kept as artifacts.
#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "skin_test_support.h"
#include "temp_folder.h"
#include "util/string_utils.h"

namespace {

using testing::ElementsAre;

// Creates a real window for each test, sends it messages directly or has xdotool produce mouse and
// keyboard input, and then checks notifications, window state and screen pixels. The input comes
// from another process and arrives some time later, so a test starts xdotool and then runs
// PumpUntil, which dispatches messages until the expected effect shows or this limit runs out.
// TestWindow records what reaches it, and WindowTest creates it before each test and destroys it
// afterwards. Tests that need xdotool assert that it exists, except the last one, which skips its
// click.
constexpr DWORD kInputTimeoutMs = 10000;
// Wine maps drive Z: to the root of the host's file system, so this is /usr/bin/xdotool.
const wchar_t kXdotool[] = L"Z:\\usr\\bin\\xdotool";
// ImageMagick's screen grab, for the picture of the screen (the 32-bit test VM has none).
const wchar_t kImport[] = L"Z:\\usr\\bin\\import";

// Records what the toolkit delivers, while the base class still does the real work. The skin file
// is a member so that a test can choose another one before calling Create.
class TestWindow : public WindowImplBase {
 public:
  const wchar_t* GetWindowClassName() const override { return L"QorToolkitTestWindow"; }
  std::wstring GetSkinFile() override { return m_skinFile; }
  void InitWindow() override { m_initialised = true; }
  void Notify(TNotifyUI& msg) override { m_recorder.Notify(msg); }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    // Button messages are only counted here and then passed on, so the controls still get the
    // click.
    if (uMsg == WM_LBUTTONDOWN) ++m_buttonDowns;
    if (uMsg == WM_LBUTTONUP) ++m_buttonUps;
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
  }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override {
    bHandled = FALSE;
    // Messages from WM_APP up to WM_APP + 0xFF belong to the tests: each is stored by its offset
    // and marked as handled. The throwing one leaves before it is stored, so it never shows up in
    // m_custom.
    if (uMsg >= WM_APP && uMsg < WM_APP + 0x100) {
      if (uMsg == kThrowMessage) throw std::runtime_error("a failing handler");
      m_custom.push_back(uMsg - WM_APP);
      bHandled = TRUE;
      return 0;
    }
    // bHandled is still FALSE at this point, both for other messages and for the DPI change below.
    if (uMsg != WM_DPICHANGED) return 0;
    const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
    // The low word of wParam is the new DPI and lParam points to the window rectangle the system
    // suggests. The scale is changed before the window is resized, so a layout caused by the new
    // size already uses it.
    m_pm.SetDPI(LOWORD(wParam));
    m_pm.ResetDPIAssets();
    SetWindowPos(m_hWnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
  }
  void OnFinalMessage(HWND hWnd) override {
    // The flag goes up only after the base class has finished, so a test that sees it knows this
    // step is complete.
    WindowImplBase::OnFinalMessage(hWnd);
    m_finished = true;
  }

  static constexpr UINT kThrowMessage = WM_APP + 1;

  std::wstring m_skinFile = L"main.xml";
  std::vector<UINT> m_custom;  // WM_APP + n as n
  bool m_initialised = false;
  bool m_finished = false;
  int m_buttonDowns = 0;
  int m_buttonUps = 0;
  NotifyRecorder m_recorder;
};

// Runs the window's messages (through the toolkit's filters) until done holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  while (true) {
    MSG msg{};
    // Empties the whole queue before done is asked, so even a timeout of zero handles the messages
    // already waiting.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // True means that a filter or accelerator consumed the message; dispatching it as well would
      // handle it twice.
      if (!CPaintManagerUI::TranslateMessage(&msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    if (done()) return true;
    const ULONGLONG now = GetTickCount64();
    // Returning here also keeps the unsigned subtraction below from wrapping round.
    if (now >= deadline) return false;
    // Sleeps until a message comes, but for 50 ms at most, because some conditions, such as a file
    // appearing or a screen pixel changing, bring no message. With 20 ms left it waits only 20.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 50)),
                              QS_ALLINPUT);
  }
}

// Starts a program of the host through Wine (which hands back no process to wait on).
bool StartHostProgram(const std::wstring& commandLine) {
  // CreateProcessW may write into the command line it is given, so it gets a copy that can be
  // changed.
  std::wstring line = commandLine;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
    return false;
  }
  if (started.hProcess != nullptr) CloseHandle(started.hProcess);
  if (started.hThread != nullptr) CloseHandle(started.hThread);
  // True says that the program was started, not that it did its work; callers have to wait for the
  // effect.
  return true;
}

std::wstring Xdotool(const std::wstring& arguments) { return std::wstring(kXdotool) + L" " + arguments; }

class WindowTest : public SkinTest {
 protected:
  void SetUp() override {
    m_window = std::make_unique<TestWindow>();
    // Position and size are passed as zero; the skin's own size of 400 by 300 decides, as the
    // first test checks.
    m_hWnd = m_window->Create(nullptr, L"Toolkit test",
                              WS_POPUP | WS_BORDER | WS_SYSMENU | WS_DLGFRAME | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                              0, 0, 0);
    ASSERT_NE(m_hWnd, nullptr) << "a window needs the X display (DISPLAY=" << getenv("DISPLAY") << ")";
    m_window->CenterWindow();
    m_window->ShowWindow(true, true);
    // Keyboard input is meant for this window, so it is brought to the front.
    SetForegroundWindow(m_hWnd);
  }
  void TearDown() override {
    // SetUp can fail before there is a handle, and a test may have closed the window itself.
    // Otherwise the window is destroyed here, while the object that handles its messages still
    // exists.
    if (m_window != nullptr && m_window->GetHWND() != nullptr) DestroyWindow(m_window->GetHWND());
  }

  // A point of a control in screen coordinates.
  POINT ScreenPoint(const wchar_t* name) {
    // The name must exist in the skin, since the result is used unchecked. The position is in
    // client coordinates: btn_ok at (300,60)-(380,90) gives (340,75) before the conversion to the
    // screen.
    const RECT pos = m_window->GetPaintManager().FindControl(name)->GetPos();
    POINT point{(pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2};
    ClientToScreen(m_hWnd, &point);
    return point;
  }
  bool Click(const wchar_t* name) {
    // Only launches the click; the window sees it once the test pumps messages.
    const POINT point = ScreenPoint(name);
    return StartHostProgram(
        Xdotool(L"mousemove --sync " + std::to_wstring(point.x) + L" " + std::to_wstring(point.y) + L" click 1"));
  }
  void ShowPage(int page) {
    auto* pages = static_cast<CTabLayoutUI*>(m_window->GetPaintManager().FindControl(L"pages"));
    ASSERT_TRUE(pages->SelectItem(page));
    // The condition never holds, so this simply runs messages for 100 ms and lets the new page be
    // laid out and painted.
    PumpUntil([] { return false; }, 100);
  }
  CControlUI* Control(const wchar_t* name) { return m_window->GetPaintManager().FindControl(name); }
  // Waiting for at least this many events ends the wait early; a surplus is caught when the test
  // compares the exact list from Take.
  bool Recorded(size_t count) { return m_window->m_recorder.m_events.size() >= count; }
  // Hands out the events and leaves the list empty, so the next Recorded counts from zero again.
  std::vector<std::string> Take() { return std::exchange(m_window->m_recorder.m_events, {}); }

  std::unique_ptr<TestWindow> m_window;
  HWND m_hWnd = nullptr;
};

TEST_F(WindowTest, SkinSizesTheWindowAndItsCaptionDrags) {
  EXPECT_TRUE(m_window->m_initialised);
  RECT window{};
  GetWindowRect(m_hWnd, &window);
  EXPECT_EQ(window.right - window.left, 400);
  EXPECT_EQ(window.bottom - window.top, 300);
  // SetUp passes no extended style, so this bit comes from the skin's layered attribute.
  EXPECT_TRUE(GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE) & WS_EX_LAYERED);
  // Centred on the work area of its monitor.
  MONITORINFO monitor{};
  // Windows reads the structure's size from this field, so it has to be set before the call.
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor);
  // Halving odd sums drops half a pixel, so a difference of one is allowed.
  EXPECT_NEAR((window.left + window.right) / 2, (monitor.rcWork.left + monitor.rcWork.right) / 2, 1);
  struct Case {
    const char* name;
    POINT client;
    LRESULT hit;
  } cases[] = {
      {"caption", {100, 20}, HTCAPTION},
      {"button inside the caption", {375, 20}, HTCLIENT},
      {"below the caption", {100, 100}, HTCLIENT},
      {"the edge, without a size box", {0, 150}, HTCLIENT},
  };
  for (const Case& c : cases) {
    POINT screen = c.client;
    // WM_NCHITTEST carries screen coordinates, while the table gives points inside the window.
    ClientToScreen(m_hWnd, &screen);
    EXPECT_EQ(SendMessageW(m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y)), c.hit) << c.name;
  }
}

TEST_F(WindowTest, MissingSkinFileFailsCreation) {
  TestWindow broken;
  broken.m_skinFile = L"absent.xml";
  // Create itself must fail and return null, so there is no window to destroy here.
  EXPECT_EQ(broken.Create(nullptr, L"broken", WS_POPUP, 0), nullptr);
  EXPECT_THAT(WideName(broken.GetSkinError()), testing::HasSubstr("absent.xml"));
}

TEST_F(WindowTest, ClicksTabSpaceAndEnterReachTheControls) {
  ASSERT_TRUE(Exists(kXdotool)) << "xdotool is not installed";
  // Let the window reach the screen before input is sent to it.
  PumpUntil([] { return false; }, 300);

  ASSERT_TRUE(Click(L"btn_ok"));
  EXPECT_TRUE(PumpUntil([&] { return Recorded(1); }, kInputTimeoutMs));
  // Exactly one notification: pressing and releasing the button together make one click.
  EXPECT_THAT(Take(), ElementsAre("click:btn_ok"));
  EXPECT_GE(m_window->m_buttonDowns, 1);
  EXPECT_GE(m_window->m_buttonUps, 1);

  auto& pm = m_window->GetPaintManager();
  ASSERT_TRUE(static_cast<CTabLayoutUI*>(pm.FindControl(L"pages"))->SelectItem(1));
  PumpUntil([] { return false; }, 100);
  ASSERT_TRUE(Click(L"ckbox_b"));
  EXPECT_TRUE(PumpUntil([&] { return Recorded(2); }, kInputTimeoutMs));
  // A check box sends two notifications, the changed selection before the click, which is why the
  // wait above is for two.
  EXPECT_THAT(Take(), ElementsAre("selectchanged:ckbox_b", "click:ckbox_b"));
  EXPECT_TRUE(static_cast<CCheckBoxUI*>(pm.FindControl(L"ckbox_b"))->IsSelected());

  // The click left the focus on the check box: Shift+Tab goes back to the first one, Space
  // toggles it.
  ASSERT_TRUE(StartHostProgram(Xdotool(L"key --delay 50 shift+Tab space")));
  EXPECT_TRUE(PumpUntil([&] { return Recorded(2); }, kInputTimeoutMs));
  EXPECT_THAT(Take(), ElementsAre("selectchanged:ckbox_a", "click:ckbox_a"));
  // The box starts out selected in the skin, so a single toggle clears it.
  EXPECT_FALSE(static_cast<CCheckBoxUI*>(pm.FindControl(L"ckbox_a"))->IsSelected());

  // Tab over the second box and the combo to the button; Enter presses it.
  ASSERT_TRUE(StartHostProgram(Xdotool(L"key --delay 50 Tab Tab Tab Return")));
  EXPECT_TRUE(PumpUntil([&] { return Recorded(1); }, kInputTimeoutMs));
  // Passing over the check box and the combo with Tab must not produce any notification of their
  // own.
  EXPECT_THAT(Take(), ElementsAre("click:btn_go"));
  EXPECT_EQ(pm.GetFocus(), pm.FindControl(L"btn_go"));

  // The pictures: the screen as the X server shows it (where ImageMagick is installed) and the
  // window's own bitmap.
  const std::wstring artifacts = CPaintManagerUI::GetInstancePath() + L"..\\artifacts";
  // The result is ignored because the call also fails when the folder is already there.
  CreateDirectoryW(artifacts.c_str(), nullptr);
  if (Exists(kImport)) {
    const std::wstring screenshot = artifacts + L"\\toolkit-window-screen.png";
    // A picture from an earlier run would satisfy the wait below at once.
    DeleteFileW(screenshot.c_str());
    // The shell runs on the host and knows nothing of Wine's drive letters.
    const std::string unixShot = UnixPath(screenshot);
    ASSERT_FALSE(unixShot.empty());
    // The picture is written under a temporary name and renamed only when import succeeds, so the
    // file the test waits for never exists half written. The png: prefix names the format, which
    // the ending .part does not.
    ASSERT_TRUE(StartHostProgram(L"Z:\\bin\\sh -c \"import -window root png:'" + Utf8ToWide(unixShot) +
                                 L".part' && mv '" + Utf8ToWide(unixShot) + L".part' '" + Utf8ToWide(unixShot) + L"'\""));
    EXPECT_TRUE(PumpUntil([&] { return Exists(screenshot); }, kInputTimeoutMs));
  }
  CRenderTarget own;
  ASSERT_TRUE(pm.RenderOffscreen(own));
  EXPECT_TRUE(own.SavePng(artifacts + L"\\toolkit-window-own.png"));
}

TEST_F(WindowTest, DpiChangeScalesTheLayout) {
  RECT window{};
  GetWindowRect(m_hWnd, &window);
  // 600 by 450 is the window's 400 by 300 at one and a half times, the ratio of 144 to 96 DPI.
  RECT suggested{window.left, window.top, window.left + 600, window.top + 450};
  // SendMessageW returns after the handler has run, so the new DPI is already in force on the next
  // line.
  SendMessageW(m_hWnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  PumpUntil([] { return false; }, 100);
  auto& pm = m_window->GetPaintManager();
  EXPECT_EQ(pm.GetDPI(), 144);
  GetWindowRect(m_hWnd, &window);
  EXPECT_EQ(window.right - window.left, 600);
  // This is (300,60)-(380,90), the button's place at 96 DPI, with every number multiplied by 1.5.
  EXPECT_EQ(Describe(pm.FindControl(L"btn_ok")->GetPos()), "(450,90)-(570,135)");
}

TEST_F(WindowTest, CloseEndsWithTheResultAndTheFinalMessage) {
  m_window->Close(7);
  // The window's end is waited for, since the final message may come only after Close has
  // returned.
  EXPECT_TRUE(PumpUntil([&] { return m_window->m_finished; }, kInputTimeoutMs));
  EXPECT_EQ(m_window->GetCloseResult(), 7u);
  EXPECT_FALSE(IsWindow(m_hWnd));
}

// A visible top-level window of the class, or null.
HWND VisibleWindowOfClass(const wchar_t* className) {
  // Looks at one window of the class only; when that one is hidden the answer is null.
  HWND window = FindWindowW(className, nullptr);
  return window != nullptr && IsWindowVisible(window) ? window : nullptr;
}

TEST_F(WindowTest, ComboDropListChoosesAnItem) {
  ASSERT_TRUE(Exists(kXdotool)) << "xdotool is not installed";
  ShowPage(1);
  ASSERT_TRUE(Click(L"combo"));
  HWND drop = nullptr;
  // The handle is stored by the condition itself, so drop is set as soon as the wait succeeds.
  ASSERT_TRUE(PumpUntil([&] { return (drop = VisibleWindowOfClass(L"QorComboDrop")) != nullptr; }, kInputTimeoutMs));
  RECT list{};
  GetWindowRect(drop, &list);
  const RECT combo = Control(L"combo")->GetPos();
  POINT below{combo.left, combo.bottom};
  ClientToScreen(m_hWnd, &below);
  // The list must open directly under the combo, with their left edges in line.
  EXPECT_EQ(list.left, below.x);
  EXPECT_EQ(list.top, below.y);
  // The second of the 24-pixel items.
  const POINT second{(list.left + list.right) / 2, list.top + 24 + 12};
  ASSERT_TRUE(StartHostProgram(
      Xdotool(L"mousemove --sync " + std::to_wstring(second.x) + L" " + std::to_wstring(second.y) + L" click 1")));
  // Waits for the list to disappear as well as for the notification, so both effects of the choice
  // are checked.
  EXPECT_TRUE(
      PumpUntil([&] { return Recorded(1) && VisibleWindowOfClass(L"QorComboDrop") == nullptr; }, kInputTimeoutMs));
  EXPECT_THAT(Take(), ElementsAre("itemselect:combo"));
  EXPECT_EQ(Control(L"combo")->GetText(), L"D:\\");
}

TEST_F(WindowTest, ComboOpensAndChoosesFromTheKeyboard) {
  ASSERT_TRUE(Exists(kXdotool)) << "xdotool is not installed";
  ShowPage(1);
  // Keys reach the window under the pointer on a display without a window manager.
  const POINT over = ScreenPoint(L"html");
  ASSERT_TRUE(
      StartHostProgram(Xdotool(L"mousemove --sync " + std::to_wstring(over.x) + L" " + std::to_wstring(over.y))));
  // Sets the focus directly, marked as coming from the keyboard, so the test does not depend on
  // the Tab order.
  m_window->GetPaintManager().SetFocus(Control(L"combo"), true);
  ASSERT_TRUE(StartHostProgram(Xdotool(L"key space")));
  HWND drop = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (drop = VisibleWindowOfClass(L"QorComboDrop")) != nullptr; }, kInputTimeoutMs));
  // Two presses of Down end on the second of the two items, the one the mouse test picks.
  ASSERT_TRUE(StartHostProgram(Xdotool(L"key --delay 50 Down Down Return")));
  EXPECT_TRUE(
      PumpUntil([&] { return Recorded(1) && VisibleWindowOfClass(L"QorComboDrop") == nullptr; }, kInputTimeoutMs));
  EXPECT_THAT(Take(), ElementsAre("itemselect:combo"));
  EXPECT_EQ(Control(L"combo")->GetText(), L"D:\\");
}

TEST_F(WindowTest, HoverMakesHotShowsTheTooltipAndAnimationsRun) {
  ASSERT_TRUE(Exists(kXdotool)) << "xdotool is not installed";
  ShowPage(1);
  const POINT box = ScreenPoint(L"ckbox_a");
  ASSERT_TRUE(StartHostProgram(Xdotool(L"mousemove --sync " + std::to_wstring(box.x) + L" " + std::to_wstring(box.y))));
  // Hot is set when the mouse message arrives, so the state is polled while messages run.
  EXPECT_TRUE(PumpUntil([&] { return Control(L"ckbox_a")->IsHot(); }, kInputTimeoutMs));
  HWND tip = nullptr;
  EXPECT_TRUE(PumpUntil([&] { return (tip = VisibleWindowOfClass(TOOLTIPS_CLASSW)) != nullptr; }, kInputTimeoutMs));
  if (tip != nullptr) {
    wchar_t text[64] = {};
    TTTOOLINFOW info{};
    info.cbSize = sizeof info;
    // The tooltip control identifies a tool by its window and id together; both must match what
    // the toolkit registered, or no text comes back.
    info.hwnd = m_hWnd;
    info.uId = 1;
    info.lpszText = text;
    // wParam gives the buffer's length in characters, which keeps the copy within text.
    SendMessageW(tip, TTM_GETTEXTW, std::size(text), reinterpret_cast<LPARAM>(&info));
    EXPECT_STREQ(text, L"The first\r\nchoice");
  }
  // The animation's timer moves it on to its next frame.
  auto* anim = static_cast<CGifAnimUI*>(Control(L"anim"));
  EXPECT_TRUE(anim->IsPlaying());
  EXPECT_TRUE(PumpUntil([&] { return anim->GetFrame() != 0; }, kInputTimeoutMs));
}

TEST_F(WindowTest, DraggingTheCaptionMovesTheWindow) {
  ASSERT_TRUE(Exists(kXdotool)) << "xdotool is not installed";
  PumpUntil([] { return false; }, 300);
  RECT before{};
  GetWindowRect(m_hWnd, &before);
  // The point (100,20) of the window lies in the caption and on no button, as the hit test in the
  // first test shows.
  const POINT from{before.left + 100, before.top + 20};
  const POINT to{from.x + 60, from.y + 40};
  // xdotool paces the drag itself; the test waits on the window's position.
  ASSERT_TRUE(
      StartHostProgram(Xdotool(L"mousemove --sync " + std::to_wstring(from.x) + L" " + std::to_wstring(from.y) +
                               L" mousedown 1 sleep 0.2 mousemove --sync " + std::to_wstring(from.x + 30) + L" " +
                               std::to_wstring(from.y + 20) + L" sleep 0.2 mousemove --sync " + std::to_wstring(to.x) +
                               L" " + std::to_wstring(to.y) + L" sleep 0.2 mouseup 1")));
  RECT after{};
  EXPECT_TRUE(PumpUntil(
      [&] {
        GetWindowRect(m_hWnd, &after);
        // The window must follow by exactly the pointer's way, 60 across and 40 down.
        return after.left == before.left + 60 && after.top == before.top + 40;
      },
      kInputTimeoutMs))
      << "moved from " << Describe(before) << " to " << Describe(after);
  // A drag must not be taken for a click on anything in the caption.
  EXPECT_THAT(Take(), testing::IsEmpty());
}

// Stands in the message loop both as filter and as accelerator. Each role picks its own message:
// the filter throws on 3 and consumes 4, the accelerator consumes 5, and the rest pass through to
// the window.
class Consumer : public IMessageFilterUI, public ITranslateAccelerator {
 public:
  LRESULT MessageHandler(UINT uMsg, WPARAM, LPARAM, bool& handled) override {
    if (uMsg == WM_APP + 3) throw std::runtime_error("a failing filter");
    handled = uMsg == WM_APP + 4;
    // Adds one only for a consumed message; the throwing one has already left the function.
    m_filtered += handled;
    return 0;
  }
  bool TranslateAccelerator(MSG* msg) override {
    m_translated += msg->message == WM_APP + 5;
    return msg->message == WM_APP + 5;
  }
  int m_filtered = 0;
  int m_translated = 0;
};

TEST_F(WindowTest, MessageLoopLetsFiltersFirstAndSurvivesFailingHandlers) {
  Consumer consumer;
  auto& pm = m_window->GetPaintManager();
  pm.AddPreMessageFilter(&consumer);
  pm.AddTranslateAccelerator(&consumer);
  // The order matters: 2 arrives before the failures, and 6 comes last to show that the loop still
  // delivers after two exceptions.
  for (UINT n : {2u, 1u, 3u, 4u, 5u, 6u}) ASSERT_TRUE(m_window->PostMessage(WM_APP + n));
  // WM_QUIT is handed out only once the posted messages are gone, so the loop handles all six and
  // then returns.
  PostQuitMessage(0);
  CPaintManagerUI::MessageLoop();
  // The consumer is a local variable, so it has to be unregistered before the test ends and the
  // manager is left with a dangling pointer.
  pm.RemovePreMessageFilter(&consumer);
  pm.RemoveTranslateAccelerator(&consumer);
  // 1 threw in the window, 3 threw in the filter, 4 and 5 were consumed before the window.
  EXPECT_THAT(m_window->m_custom, ElementsAre(2u, 6u));
  EXPECT_EQ(consumer.m_filtered, 1);
  EXPECT_EQ(consumer.m_translated, 1);
}

// The colour the X server shows at a screen point.
COLORREF ScreenPixel(POINT point) {
  // A null window gives the device context of the whole screen, which must be released after use.
  // A COLORREF has red in its lowest byte, unlike the bitmap pixels in paint_test.cpp, so results
  // are compared with RGB().
  HDC screen = GetDC(nullptr);
  const COLORREF colour = GetPixel(screen, point.x, point.y);
  ReleaseDC(nullptr, screen);
  return colour;
}

TEST_F(WindowTest, LayeredWindowReachesTheScreenWithItsTransparency) {
  POINT marker{64, 126};  // the red quarter of the marker image
  ClientToScreen(m_hWnd, &marker);
  // The picture reaches the X server with some delay, so the pixel is polled. Once it is red the
  // window is on the screen, and the corner below needs no wait of its own.
  EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(marker) == RGB(0xFF, 0, 0); }, kInputTimeoutMs))
      << std::hex << ScreenPixel(marker);
  // The background's transparent corner shows what lies under the window: the X root, black.
  POINT corner{0, 0};
  ClientToScreen(m_hWnd, &corner);
  EXPECT_EQ(ScreenPixel(corner), RGB(0, 0, 0));
}

TEST_F(WindowTest, OpaqueWindowPaintsClipsItsCornersAndHasResizeBorders) {
  TestWindow notice;
  notice.m_skinFile = L"notice.xml";
  HWND window = notice.Create(nullptr, L"notice", WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW);
  ASSERT_NE(window, nullptr) << WideName(notice.GetSkinError());
  // The same base class must also work without layering when the skin does not ask for it.
  EXPECT_FALSE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYERED);
  // Clear of the layered test window, which sits in the middle of the screen.
  SetWindowPos(window, HWND_TOPMOST, 20, 20, 0, 0, SWP_NOSIZE);
  notice.ShowWindow(true, true);
  // Zeroed first, so the limits checked below come from the window's answer.
  MINMAXINFO limits{};
  SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.x, 240);
  EXPECT_EQ(limits.ptMaxTrackSize.y, 120);
  struct Case {
    const char* name;
    POINT client;
    LRESULT hit;
  } cases[] = {
      {"left border", {1, 60}, HTLEFT},
      {"bottom right corner", {238, 118}, HTBOTTOMRIGHT},
      {"top border over the caption", {100, 2}, HTTOP},
      {"caption inside the borders", {100, 10}, HTCAPTION},
  };
  // At y = 2 border and caption overlap and the border wins; at y = 10 only the caption is left.
  for (const Case& c : cases) {
    POINT screen = c.client;
    ClientToScreen(window, &screen);
    EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y)), c.hit) << c.name;
  }
  // GetWindowRgn copies into a region that already exists, hence the empty one. COMPLEXREGION
  // means more than a single rectangle, as cut corners make it, and the copy belongs to the test,
  // which deletes it.
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetWindowRgn(window, region), COMPLEXREGION);
  DeleteObject(region);
  const RECT ok = notice.GetPaintManager().FindControl(L"btn_notice_ok")->GetPos();
  // Samples four pixels in from the button's left edge, where the normal state's blue is expected.
  POINT inside{ok.left + 4, (ok.top + ok.bottom) / 2};
  ClientToScreen(window, &inside);
  EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(inside) == RGB(0x28, 0x78, 0xFF); }, kInputTimeoutMs))
      << std::hex << ScreenPixel(inside);
  // Painting can be checked without xdotool, so only the click is left out when it is missing.
  if (Exists(kXdotool)) {
    POINT centre{(ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2};
    ClientToScreen(window, &centre);
    ASSERT_TRUE(StartHostProgram(
        Xdotool(L"mousemove --sync " + std::to_wstring(centre.x) + L" " + std::to_wstring(centre.y) + L" click 1")));
    EXPECT_TRUE(PumpUntil([&] { return !notice.m_recorder.m_events.empty(); }, kInputTimeoutMs));
    EXPECT_THAT(notice.m_recorder.m_events, ElementsAre("click:btn_notice_ok"));
  }
  // TearDown knows only m_window, so this window must go before the local object behind it does.
  DestroyWindow(window);
}

}  // namespace
