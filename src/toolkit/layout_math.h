// How a vertical or horizontal layout shares its length among its children. Pure arithmetic.
#pragma once

#include <vector>

// One child along the layout's axis, in pixels.
struct AxisItem {
  int fixed = 0;    // its length; 0 makes it flexible
  int minimum = 0;  // a flexible child never gets less than this
  int before = 0;   // padding before it
  int after = 0;    // padding after it
};

// The length of each item. Fixed items keep theirs; the space left after fixed items and all
// padding is shared equally among the flexible ones, the last taking the rounding rest. A
// flexible item whose share would fall below its minimum gets its minimum and the others share
// what remains; with nothing left they get their minimum (or 0).
std::vector<int> DistributeLength(const std::vector<AxisItem>& items, int available);
