// An animated image (GIF): its frames shown one after another with their own delays, from the
// background image.
#pragma once

#include "toolkit/control.h"

class CGifAnimUI : public CControlUI {
 public:
  const wchar_t* GetClass() const override { return L"GifAnim"; }

  // Changes the animation; it starts again at its first frame (and plays when auto play is on).
  void SetBkImage(const std::wstring& image) override;
  // Plays the animation; one not shown starts when it is first painted.
  void PlayGif();
  void StopGif();
  // Whether the frames are moving on (not while waiting for the first paint).
  bool IsPlaying() const { return m_playing; }
  // The frame shown now.
  size_t GetFrame() const { return m_frame; }

  void DoInit() override;
  void OnTimer(UINT id) override;
  bool SetAttribute(const std::wstring& name, const std::wstring& value) override;

 protected:
  void PaintBkImage(CRenderTarget& target) override;

 private:
  // Arms the timer for the current frame's delay; false for a still or missing image.
  bool ScheduleNextFrame();

  bool m_autoPlay = true;
  bool m_playing = false;
  bool m_playPending = false;  // asked to play while not shown: starts at its first paint
  size_t m_frame = 0;
};
