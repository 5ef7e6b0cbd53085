// Tests that CPubInst names the real operations of every area.
#include "engine/pub_inst.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

TEST(PubInstTest, NamesTheOperationsOfEveryArea) {
  const std::wstring missing = L"QorNoSuchThing" + std::to_wstring(GetCurrentProcessId());
  EXPECT_TRUE(CPubInst::DoStopSevice(missing));  // a missing service counts as stopped
  EXPECT_TRUE(CPubInst::DoKillEXE(missing));     // nothing to end is no failure
  EXPECT_FALSE(CPubInst::DoKillEXE(L""));        // but a task without a name is
  EXPECT_FALSE(CPubInst::DoFileExist(L"C:\\" + missing + L".exe"));
}

}  // namespace
