// One item of a combo box's drop list: a text with user data.
#pragma once

#include "toolkit/label.h"

class CListLabelElementUI : public CLabelUI {
 public:
  const wchar_t* GetClass() const override { return L"ListLabelElement"; }
};
