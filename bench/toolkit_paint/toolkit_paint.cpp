// Paint cost of a skinned window: a full repaint of an 820 x 568 window (background image, twenty
// controls, text in the skin's faces) and the repaint of one button when the mouse enters it,
// against the floor of drawing only the background image with GDI+ into the same bitmap.
//
// Usage: toolkit_paint [FRAMES]   (default 200; prints milliseconds per frame and the ratios)
// The skin (images and description) is made in a temporary folder by the benchmark itself.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>

#include "toolkit/gdiplus_include.h"
#include "toolkit/gdiplus_session.h"
#include "toolkit/render_target.h"
#include "toolkit/toolkit.h"

namespace {

constexpr int kDefaultFrames = 200;
// The width and height repeat the size attribute in kWindow. They also set the size of bg.png and
// of the floor's bitmap, so the full repaint and the floor cover the same 820 x 568 pixels only
// while all of these agree.
constexpr int kWidth = 820;
constexpr int kHeight = 568;

// Picture names here must match the files MakeSkin writes, and btn_install is looked up by name
// for the hover test. Sizes fit the pictures: btn_min spans 687 to 733 and 1 to 41, which is the
// 46 x 40 of small.png, and a bar gets 820 - 2 * 20 - 2 * 54 = 672 pixels, the width of
// bar_back.png.
const char kWindow[] = R"(<Window size="820,568" caption="0,0,0,220" bktrans="true">
  <Font id="0" name="微软雅黑" size="12" default="true"/>
  <Font id="1" name="微软雅黑" size="28" bold="true"/>
  <Font id="2" name="微软雅黑" size="14"/>
  <VerticalLayout name="mini_bg" bkimage="bg.png">
    <VerticalLayout inset="20,20,20,20">
      <HorizontalLayout height="43">
        <Label name="version" float="true" pos="24,10,156,30" font="2" textcolor="#FF7B7F8F" text="V2026.1.0"/>
        <Button name="btn_min" float="true" pos="687,1,733,41" normalimage="small.png" hotimage="small_hot.png"/>
        <Button name="btn_close" float="true" pos="733,1,779,41" normalimage="small.png" hotimage="small_hot.png"/>
      </HorizontalLayout>
      <Control height="39"/>
      <Label name="title" height="42" font="1" textcolor="#FF393C40" textpadding="40,0,0,0" text="欢迎使用 QOR"/>
      <Label name="ver" height="20" font="2" textcolor="#FF7B7F8F" padding="40,12,0,0" text="V2026.1.0"/>
      <Control height="38"/>
      <CheckBox name="quick" width="110" height="22" padding="40,0,0,0" text="快速安装" textpadding="26,0,0,0" imagedest="0,1,20,21" normalimage="check.png" selectedimage="check_sel.png" selected="true"/>
      <Label name="tips_quick" height="20" font="2" padding="72,12,0,0" text="使用默认设置安装（设计器与前台机器人）"/>
      <Label name="space" height="1" bkcolor="#FFCED9F6" padding="40,25,40,25"/>
      <CheckBox name="custom" width="120" height="22" padding="40,0,0,0" text="自定义安装" textpadding="26,0,0,0" imagedest="0,1,20,21" normalimage="check.png" selectedimage="check_sel.png"/>
      <Label name="tips_custom" height="20" font="2" padding="72,12,0,0" text="自定义您的自动化开发环境"/>
      <Text name="free" height="20" padding="40,8,0,0" showhtml="true" textcolor="#FF7B7F8F" text="可用空间：{c #E60012}1.50 G 空间不足{c}"/>
      <Slider name="bar1" height="6" padding="54,12,54,0" value="40" bkcolor="#FFE6E8E9" borderround="3,3" bkimage="bar_back.png" foreimage="bar_fore.png"/>
      <Slider name="bar2" height="6" padding="54,12,54,0" value="70" bkcolor="#FFE6E8E9" borderround="3,3" bkimage="bar_back.png" foreimage="bar_fore.png"/>
      <Control minheight="20"/>
      <HorizontalLayout height="36">
        <Control width="40"/>
        <CheckBox name="agree" width="130" text="阅读并同意" textpadding="26,0,0,0" imagedest="0,8,20,28" normalimage="check.png" selectedimage="check_sel.png"/>
        <Button name="link" width="150" textcolor="#FF2878FF" text="《服务协议》"/>
        <Control minwidth="100"/>
        <Button name="btn_back" width="84" text="返回" normalimage="button.png" hotimage="button_hot.png"/>
        <Control width="16"/>
        <Button name="btn_install" width="84" text="安装" textcolor="#FFFFFFFF" normalimage="button.png" hotimage="button_hot.png"/>
        <Control width="40"/>
      </HorizontalLayout>
      <Control height="24"/>
    </VerticalLayout>
  </VerticalLayout>
</Window>
)";

// Writes a PNG of cx by cy pixels drawn by draw; false when it cannot.
bool MakePng(const std::wstring& path, int cx, int cy, const std::function<void(Gdiplus::Graphics&)>& draw) {
  // Each picture gets a target of its own, so nothing drawn for one can show in the next. The
  // Graphics passed to draw belongs to that target and must not be kept after the call.
  CRenderTarget target;
  if (!target.Resize(cx, cy)) return false;
  draw(*target.GetGraphics());
  return target.SavePng(path);
}

// Draws a plain rectangle with square corners, leaving inset pixels free on each side: 46 x 40
// with inset 8 fills 30 x 24. The top byte of argb is the alpha, so 0x20000000 is a faint black
// and 0xFF2878FF an opaque blue.
void FillRound(Gdiplus::Graphics& g, DWORD argb, int cx, int cy, int inset) {
  Gdiplus::SolidBrush brush{Gdiplus::Color(argb)};
  g.FillRectangle(&brush, inset, inset, cx - 2 * inset, cy - 2 * inset);
}

// The folder must end with a backslash, because file names are appended to it directly. The &&
// chain stops at the first picture that fails, and window.xml is written only when all nine
// pictures exist.
bool MakeSkin(const std::wstring& folder) {
  const bool images =
      MakePng(folder + L"bg.png", kWidth, kHeight,
              [](Gdiplus::Graphics& g) {
                // A soft shadow margin of 20 pixels around an opaque body, as the product's backgrounds have.
                for (int i = 0; i < 20; ++i) {
                  // Each pass draws a frame one pixel wide, one pixel further in. Its alpha rises
                  // from 0 at the outer edge (i = 0) to 57 next to the body (i = 19), so the
                  // background has partly transparent pixels that must be blended.
                  Gdiplus::Pen pen(Gdiplus::Color(static_cast<BYTE>(i * 3), 0, 0, 0));
                  g.DrawRectangle(&pen, i, i, kWidth - 1 - 2 * i, kHeight - 1 - 2 * i);
                }
                Gdiplus::LinearGradientBrush body(Gdiplus::Point(0, 20), Gdiplus::Point(0, kHeight - 20),
                                                  Gdiplus::Color(0xFFFFFFFF), Gdiplus::Color(0xFFEEF2FA));
                g.FillRectangle(&body, 20, 20, kWidth - 40, kHeight - 40);
              }) &&
      MakePng(folder + L"small.png", 46, 40, [](Gdiplus::Graphics& g) { FillRound(g, 0x20000000, 46, 40, 8); }) &&
      MakePng(folder + L"small_hot.png", 46, 40, [](Gdiplus::Graphics& g) { FillRound(g, 0x40000000, 46, 40, 8); }) &&
      MakePng(folder + L"button.png", 84, 36, [](Gdiplus::Graphics& g) { FillRound(g, 0xFF2878FF, 84, 36, 0); }) &&
      MakePng(folder + L"button_hot.png", 84, 36, [](Gdiplus::Graphics& g) { FillRound(g, 0xFF4D94FF, 84, 36, 0); }) &&
      MakePng(folder + L"check.png", 20, 20, [](Gdiplus::Graphics& g) { FillRound(g, 0xFFB0B8C4, 20, 20, 1); }) &&
      MakePng(folder + L"check_sel.png", 20, 20, [](Gdiplus::Graphics& g) { FillRound(g, 0xFF2878FF, 20, 20, 1); }) &&
      MakePng(folder + L"bar_back.png", 672, 6, [](Gdiplus::Graphics& g) { FillRound(g, 0xFFD0D4DC, 672, 6, 0); }) &&
      MakePng(folder + L"bar_fore.png", 672, 6, [](Gdiplus::Graphics& g) { FillRound(g, 0xFF2878FF, 672, 6, 0); });
  if (!images) return false;
  HANDLE file = CreateFileW((folder + L"window.xml").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // The - 1 leaves out the literal's terminating zero, which would otherwise end up as a stray
  // byte after the closing tag. A short write counts as a failure too.
  const bool good = WriteFile(file, kWindow, sizeof kWindow - 1, &written, nullptr) && written == sizeof kWindow - 1;
  CloseHandle(file);
  return good;
}

double Milliseconds(const LARGE_INTEGER& start, const LARGE_INTEGER& end) {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  // Ticks divided by ticks per second give seconds, and the factor 1000 makes milliseconds: 25,000
  // ticks at 10,000,000 per second are 2.5 ms.
  return 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Milliseconds per call of frame, over frames calls.
double PerFrame(int frames, const std::function<void(int)>& frame) {
  // The clock is read once before and once after the whole loop, so the result is a mean that
  // hides single slow frames. The count must be above zero because it is the divisor; wmain checks
  // that before any call.
  LARGE_INTEGER start{};
  LARGE_INTEGER end{};
  QueryPerformanceCounter(&start);
  for (int i = 0; i < frames; ++i) frame(i);
  QueryPerformanceCounter(&end);
  return Milliseconds(start, end) / frames;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int frames = argc > 1 ? _wtoi(argv[1]) : kDefaultFrames;
  // _wtoi gives 0 for text that is not a number, so such an argument ends here as well. GDI+ has
  // to be started before MakeSkin, which draws its pictures with it.
  if (frames <= 0 || !EnsureGdiplus()) return 2;
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  // The process id in the name keeps two runs at the same time out of each other's folder.
  const std::wstring folder =
      std::wstring(temp) + L"qor_toolkit_paint_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  if (!MakeSkin(folder) || !CPaintManagerUI::SetResourcePath(folder)) {
    fwprintf(stderr, L"cannot make the skin in %ls\n", folder.c_str());
    return 1;
  }
  CPaintManagerUI manager;
  CDialogBuilder builder;
  std::unique_ptr<CControlUI> root(builder.Create(L"window.xml", &manager));
  if (root == nullptr) {
    fwprintf(stderr, L"%ls\n", builder.GetError().c_str());
    return 1;
  }
  // After release() root is null, so from here on the controls are reached through manager.
  manager.AttachDialog(root.release());
  CRenderTarget target;
  if (!manager.RenderOffscreen(target)) return 1;  // warms the image and font caches

  // No area is passed, so each call repaints the whole window; the hover test below passes the
  // button's rectangle instead.
  const double full = PerFrame(frames, [&](int) { manager.RenderOffscreen(target); });
  CControlUI* button = manager.FindControl(L"btn_install");
  const RECT buttonArea = button->GetPos();
  // The button is hot on even frames and normal on odd ones, so every call changes its state, as a
  // mouse entering or leaving would. The figure is the mean over both pictures and includes
  // SetHot.
  const double hover = PerFrame(frames, [&](int i) {
    button->SetHot(i % 2 == 0);
    manager.RenderOffscreen(target, &buttonArea);
  });
  // The floor: the background image alone, drawn by GDI+ from premultiplied pixels (its fastest
  // source format) into the same bitmap.
  Gdiplus::Bitmap file((folder + L"bg.png").c_str());
  Gdiplus::Bitmap background(kWidth, kHeight, PixelFormat32bppPARGB);
  {
    // The conversion happens once, outside the timed loop. The inner block destroys this Graphics
    // before background serves as a source.
    Gdiplus::Graphics convert(&background);
    convert.DrawImage(&file, 0, 0, kWidth, kHeight);
  }
  const RECT all{0, 0, kWidth, kHeight};
  Gdiplus::Graphics& graphics = *target.GetGraphics();
  const double floor = PerFrame(frames, [&](int) {
    target.Clear(all);
    graphics.DrawImage(&background, 0, 0, kWidth, kHeight);
    // GDI+ may still hold drawing back when DrawImage returns. The synchronous flush waits for it,
    // so the work is counted inside the measured time.
    graphics.Flush(Gdiplus::FlushIntentionSync);
  });
  const CSkinImage* skinBackground = manager.GetImage(L"bg.png");
  // Clears the same area as the floor loop but draws through the toolkit's own image code, so the
  // two background figures compare the drawing methods alone.
  const double ownBackground = PerFrame(frames, [&](int) {
    target.Clear(all);
    skinBackground->Draw(target, all);
  });

  wprintf(L"frames: %d of %dx%d\n", frames, kWidth, kHeight);
  wprintf(L"full repaint:              %.3f ms per frame\n", full);
  wprintf(L"background only, GDI+:     %.3f ms per frame (floor)\n", floor);
  // Above 1 this tells how many times the bare background a full repaint costs: 6 ms against a
  // floor of 2 ms prints 3.00. The hover ratio below is a share of the full repaint, so 0.050
  // means a twentieth.
  wprintf(L"full / floor:              %.2f\n", full / floor);
  wprintf(L"background only, toolkit:  %.3f ms per frame\n", ownBackground);
  wprintf(L"hover repaint:             %.3f ms per frame (one 84x36 button)\n", hover);
  wprintf(L"hover / full:              %.3f\n", hover / full);
  for (const wchar_t* name : {L"bg.png", L"small.png", L"small_hot.png", L"button.png", L"button_hot.png", L"check.png",
                              L"check_sel.png", L"bar_back.png", L"bar_fore.png", L"window.xml"}) {
    DeleteFileW((folder + name).c_str());
  }
  RemoveDirectoryW(folder.c_str());
  return 0;
}
