// A slider used as a progress bar: a value from 0 to 100 shown as the fore image over the back,
// without a thumb.
#pragma once

#include "toolkit/control.h"

class CSliderUI : public CControlUI {
 public:
  static constexpr int kMaxValue = 100;

  const wchar_t* GetClass() const override { return L"Slider"; }

  int GetValue() const { return m_value; }
  // Sets the value, clamped to 0..100.
  void SetValue(int value);

  bool SetAttribute(const std::wstring& name, const std::wstring& value) override;

 protected:
  void PaintStatusImage(CRenderTarget& target) override;

 private:
  int m_value = 0;
  // The value readers were last told of; they hear of a new one when it is painted.
  int m_announcedValue = 0;
  std::wstring m_foreImage;
};
