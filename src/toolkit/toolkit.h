// Everything the program's window code uses from the skinned window toolkit.
#pragma once

#include "toolkit/button.h"
#include "toolkit/combo.h"
#include "toolkit/container.h"
#include "toolkit/control.h"
#include "toolkit/dialog_builder.h"
#include "toolkit/gif_anim.h"
#include "toolkit/label.h"
#include "toolkit/list_label_element.h"
#include "toolkit/notify.h"
#include "toolkit/option.h"
#include "toolkit/paint_manager.h"
#include "toolkit/slider.h"
#include "toolkit/tab_layout.h"
#include "toolkit/window_impl_base.h"
#include "toolkit/window_wnd.h"
