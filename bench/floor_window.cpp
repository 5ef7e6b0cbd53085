// The floor for the installer's start: a minimal Win32 program that creates one 820 x 568 window
// in the middle of the screen and paints it in one colour.
#include <windows.h>

namespace {

// bench_program takes this window as painted once the pixel at (410, 284), its centre, reads 0x28,
// 0x78, 0xFF, so a change of colour here has to be made there too.
constexpr COLORREF kColour = RGB(0x28, 0x78, 0xFF);

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      HBRUSH brush = CreateSolidBrush(kColour);
      FillRect(dc, &paint.rcPaint, brush);
      DeleteObject(brush);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  WNDCLASSEXW description{};
  description.cbSize = sizeof description;
  description.lpfnWndProc = &WindowProc;
  description.hInstance = instance;
  description.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // bench_program finds the window by this class name. The class leaves its background brush null,
  // so the WM_PAINT fill is the only thing that colours the window.
  description.lpszClassName = L"QORBenchFloor";
  RegisterClassExW(&description);
  const int width = 820, height = 568;
  HWND window =
      CreateWindowExW(0, description.lpszClassName, L"Floor", WS_POPUP, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                      (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, nullptr, nullptr, instance, nullptr);
  ShowWindow(window, SW_SHOW);
  // UpdateWindow sends WM_PAINT straight to WindowProc, so the first paint does not wait for the
  // message loop below.
  UpdateWindow(window);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
