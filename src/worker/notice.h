// The window notice protocol: how worker tasks report to the main window by posted messages.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

// Posted (never sent) to a task's owner window. WPARAM is a NoticeKind, LPARAM a heap payload
// whose type the kind fixes (NoticePayload below); the window frees it.
inline constexpr UINT WM_MINI_NOTICE = WM_USER + 200;
static_assert(WM_MINI_NOTICE == 1224, "the notice message number is fixed");

// What a notice reports. The numbers are the product's own.
enum class NoticeKind : int {
  kInstallProgress = 10,  // payload ProgressNotice, position 0..299
  kInstallResult = 11,    // payload int: 1 success, -1 download failure, 0 other failure
  kCheckProgress = 12,    // payload ProgressNotice, position 0..100
  kCheckResult = 13,      // payload int: the environment-check result code
};

// A progress report: the position on the kind's scale and the translated text to show (may be
// empty).
struct ProgressNotice {
  int position = 0;
  std::wstring text;
};

// The payload type of each kind.
template <NoticeKind kind>
struct NoticePayload;
template <>
struct NoticePayload<NoticeKind::kInstallProgress> {
  using Type = ProgressNotice;
};
template <>
struct NoticePayload<NoticeKind::kInstallResult> {
  using Type = int;
};
template <>
struct NoticePayload<NoticeKind::kCheckProgress> {
  using Type = ProgressNotice;
};
template <>
struct NoticePayload<NoticeKind::kCheckResult> {
  using Type = int;
};

// Posts WM_MINI_NOTICE with the payload to window. The window owns the payload only when the
// post succeeds; otherwise (no window, a destroyed window, no payload, a full queue) it is freed
// here at once. Returns whether the post succeeded.
template <typename Payload>
bool PostNotice(HWND window, NoticeKind kind, std::unique_ptr<Payload> payload) {
  // A null window would post to the calling worker's own queue, which nobody reads.
  if (window == nullptr || !payload) return false;
  if (!::PostMessageW(window, WM_MINI_NOTICE, static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(payload.get()))) {
    return false;
  }
  payload.release();
  return true;
}

// For the window's handler of WM_MINI_NOTICE: takes ownership of the payload of a notice of the
// given kind, so it is freed however the handler leaves. Null when the notice carries none.
template <NoticeKind kind>
std::unique_ptr<typename NoticePayload<kind>::Type> TakeNoticePayload(LPARAM lParam) {
  return std::unique_ptr<typename NoticePayload<kind>::Type>(
      reinterpret_cast<typename NoticePayload<kind>::Type*>(lParam));
}
