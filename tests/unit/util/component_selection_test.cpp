// Tests of the component selection table.
#include "util/component_selection.h"

#include <gtest/gtest.h>

namespace {

// Names are independent and case-sensitive: clearing "studio" leaves "assist" set, and "Assist" is
// another, unset name. The selections outlast this test within the process.
TEST(ComponentSelectionTest, UnsetIsFalseAndTheLastWriteWins) {
  EXPECT_FALSE(IsComponentSelected("application"));
  SetComponentSelected("studio", true);
  SetComponentSelected("assist", true);
  EXPECT_TRUE(IsComponentSelected("studio"));
  SetComponentSelected("studio", false);
  EXPECT_FALSE(IsComponentSelected("studio"));
  EXPECT_TRUE(IsComponentSelected("assist"));
  EXPECT_FALSE(IsComponentSelected("Assist"));
}

}  // namespace
