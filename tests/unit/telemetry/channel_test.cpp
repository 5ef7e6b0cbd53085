// Tests of the channel number: the rules as tables, the lookup through a copy of the probe
// program with a channel file of its own beside it.
#include "telemetry/channel.h"

#include <gtest/gtest.h>

#include "program_runner.h"
#include "temp_folder.h"

namespace {

TEST(ChannelRuleTest, FileValueAndHeldNumber) {
  EXPECT_EQ(ChannelNoFromFile(""), "DevStand");
  EXPECT_EQ(ChannelNoFromFile("QD1024"), "QD1024");

  const struct {
    const char* name;
    const char* held;
    const char* fresh;
    const char* next;
  } cases[] = {
      {"nothing held, default code", "", "DevStand", "DevStand"},
      {"real number held, default code keeps it", "QD1024", "DevStand", "QD1024"},
      {"real number held, another number replaces it", "QD1024", "QD2048", "QD2048"},
      {"real number held, empty fresh value empties it", "QD1024", "", ""},
      {"a longer text is not the default code", "QD1024", "DevStand2", "DevStand2"},
      {"default code held, default code", "DevStand", "DevStand", "DevStand"},
  };
  for (const auto& c : cases) EXPECT_EQ(NextHeldChannelNo(c.held, c.fresh), c.next) << c.name;
}

class ChannelFileTest : public TempFolderTest {
 protected:
  // Runs a copy of the probe from the test's folder and returns the channel number it found.
  std::string ChannelNo() {
    const std::wstring probe = Path(L"Setup.exe");
    if (!Exists(probe)) {
      EXPECT_TRUE(CopyFileW(BesideTestProgram(L"telemetry_probe.exe").c_str(), probe.c_str(), FALSE));
    }
    EXPECT_EQ(RunProgram(L"\"" + probe + L"\" \"" + Path(L"facts.txt") + L"\""), 0);
    return ReadNameValueLines(Path(L"facts.txt"))["channel_no"];
  }
};

TEST_F(ChannelFileTest, TheDefaultCodeDefersToTheChannelFile) {
  // This build carries the default code, so the file beside the program decides.
  ASSERT_STREQ(QOR_TEST_CHANNEL_CODE, kDefaultChannelCode);
  EXPECT_EQ(ChannelNo(), "DevStand");
  MakeFolder(Path(L"Config"));
  WriteBytes(Path(L"Config\\RPACodeInfo.ini"), "[User_INFO]\r\nchannel_no=QD1024\r\n");
  EXPECT_EQ(ChannelNo(), "QD1024");
  WriteBytes(Path(L"Config\\RPACodeInfo.ini"), "[User_INFO]\r\nchannel_no=\r\n");
  EXPECT_EQ(ChannelNo(), "DevStand");
}

}  // namespace
