// Tests of how a layout shares its length among fixed and flexible children.
#include "toolkit/layout_math.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// Runs DistributeLength over a table of children and compares the length given to each one.
TEST(LayoutMathTest, SharesTheRestAmongFlexibleChildren) {
  struct Case {
    const char* name;
    // An item reads as length, minimum and two paddings; length 0 makes it flexible.
    std::vector<AxisItem> items;
    int available;
    std::vector<int> expected;
  } cases[] = {
      {"fixed only", {{20}, {30}}, 100, {20, 30}},
      {"one flexible takes the rest", {{20}, {0}, {30}}, 100, {20, 50, 30}},
      {"padding counts before sharing", {{20, 0, 5, 5}, {0}}, 100, {20, 70}},
      {"equal shares, rest to the last", {{0}, {0}, {0}}, 100, {33, 33, 34}},
      {"minimum above the share", {{0, 60}, {0}}, 100, {60, 40}},
      {"minimum below the share", {{0, 10}, {0}}, 100, {50, 50}},
      {"minimums settle in turn", {{0, 45}, {0, 30}, {0}}, 100, {45, 30, 25}},
      {"no room: minimum kept, others nothing", {{80}, {0, 50}, {0}}, 100, {80, 50, 0}},
      {"overfull fixed children keep their length", {{80}, {40}, {0}}, 100, {80, 40, 0}},
      {"nothing", {}, 100, {}},
  };
  // In "minimums settle in turn" the share of 33 is below 45, so that child takes 45; half of the
  // remaining 55 is below 30, so the next takes 30, and 25 is left.
  for (const Case& c : cases)
    EXPECT_THAT(DistributeLength(c.items, c.available), testing::ElementsAreArray(c.expected)) << c.name;
}

}  // namespace
