// An animated image shown frame by frame.
#include "toolkit/gif_anim.h"

#include "toolkit/attribute_values.h"
#include "toolkit/paint_manager.h"

namespace {

constexpr UINT kFrameTimerId = 1;

}  // namespace

void CGifAnimUI::SetBkImage(const std::wstring& image) {
  if (image == m_bkImage) return;
  const bool wasPlaying = m_playing;
  StopGif();
  m_frame = 0;
  CControlUI::SetBkImage(image);
  Invalidate();
  if (wasPlaying || m_autoPlay) PlayGif();
}

void CGifAnimUI::PlayGif() {
  if (m_playing) return;
  // An animation out of sight (a page not shown yet) starts when it is first painted: decoding
  // every frame of a large one would otherwise hold up the window's first paint.
  m_playPending = !IsShown();
  if (!m_playPending) m_playing = ScheduleNextFrame();
}

void CGifAnimUI::StopGif() {
  if (m_manager != nullptr) m_manager->KillTimer(this, kFrameTimerId);
  m_playing = false;
  m_playPending = false;
}

void CGifAnimUI::DoInit() {
  if (m_autoPlay) PlayGif();
}

bool CGifAnimUI::ScheduleNextFrame() {
  if (m_manager == nullptr) return false;
  const CSkinImage* image = m_manager->GetImage(m_bkImage);
  if (image == nullptr || image->FrameCount() < 2) return false;
  return m_manager->SetTimer(this, kFrameTimerId, image->FrameDelay(m_frame));
}

void CGifAnimUI::OnTimer(UINT id) {
  if (id != kFrameTimerId || m_manager == nullptr) return;
  const CSkinImage* image = m_manager->GetImage(m_bkImage);
  if (image == nullptr || image->FrameCount() < 2) {
    StopGif();
    return;
  }
  m_frame = (m_frame + 1) % image->FrameCount();
  // A page that is not shown keeps its animation's place without painting it.
  if (IsShown()) Invalidate();
  ScheduleNextFrame();
}

bool CGifAnimUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name != L"autoplay") return CControlUI::SetAttribute(name, value);
  const auto flag = ParseBool(value);
  if (!flag) return false;
  m_autoPlay = *flag;
  return true;
}

void CGifAnimUI::PaintBkImage(CRenderTarget& target) {
  if (m_manager == nullptr) return;
  if (m_playPending) {
    m_playPending = false;
    m_playing = ScheduleNextFrame();
  }
  if (const CSkinImage* image = m_manager->GetImage(m_bkImage)) image->Draw(target, m_pos, m_frame);
}
