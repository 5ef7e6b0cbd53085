// The installer's command line: what each switch asks for, and what is refused.
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "util/string_utils.h"

namespace {

TEST(SetupCommandTest, ReadsEverySwitch) {
  const SetupCommand none = ParseSetupCommand(L"");
  EXPECT_EQ(none.mode, SetupMode::kWizard);
  EXPECT_FALSE(none.Unattended());
  EXPECT_TRUE(none.error.empty());

  const SetupCommand all =
      ParseSetupCommand(L"/s /Components=Studio,unattend /LANG=CN /LOG=\"C:\\Admin Logs\\qor.log\" /D=C:\\Some Folder\\QOR ");
  EXPECT_TRUE(all.error.empty()) << all.error;
  EXPECT_EQ(all.mode, SetupMode::kSilent);
  EXPECT_EQ(all.components, (std::vector<std::string>{"studio", "unattend"}));
  EXPECT_EQ(all.language, "cn");
  EXPECT_EQ(WideToUtf8(all.logFile), "C:\\Admin Logs\\qor.log");
  EXPECT_EQ(WideToUtf8(all.installFolder), "C:\\Some Folder\\QOR");

  struct Case {
    const wchar_t* arguments;
    SetupMode mode;
    const char* folder;
  };
  const Case cases[] = {
      {L"/quiet", SetupMode::kSilent, ""},
      {L"/PASSIVE", SetupMode::kPassive, ""},
      // Everything after /D= is the folder, switches' look-alikes and quotes included.
      {L"/S /D=D:\\Tools /S\\QOR", SetupMode::kSilent, "D:\\Tools \\S\\QOR"},
      {L"/S /D=\"C:\\Program Files\\QOR\"", SetupMode::kSilent, "C:\\Program Files\\QOR"},
      {L"/D=C:\\QOR\\..\\Other\\", SetupMode::kWizard, "C:\\Other"},
      {L"/S /D=\\\\server\\share\\QOR", SetupMode::kSilent, "\\\\server\\share\\QOR"},
  };
  for (const Case& c : cases) {
    const SetupCommand command = ParseSetupCommand(c.arguments);
    EXPECT_TRUE(command.error.empty()) << WideToUtf8(c.arguments) << ": " << command.error;
    EXPECT_EQ(command.mode, c.mode) << WideToUtf8(c.arguments);
    EXPECT_EQ(WideToUtf8(command.installFolder), c.folder) << WideToUtf8(c.arguments);
  }
  EXPECT_TRUE(ParseSetupCommand(L"/?").usage);
}

TEST(SetupCommandTest, RefusesWhatTheWizardWouldNotAccept) {
  const wchar_t* const refused[] = {
      L"/silent",                         // unknown switch
      L"/S extra",                        // a stray word
      L"/S /D=",                          // empty folder
      L"/S /D=   ",                       // blanks only
      L"/S /D=QOR",                       // relative folder
      L"/S /D=C:QOR",                     // drive-relative folder
      L"/S /D=\\QOR",                     // rooted without a drive
      L"/S /COMPONENTS=assist,unattend",  // one kind of robot only
      L"/S /COMPONENTS=application",      // nothing of the product
      L"/S /COMPONENTS=",                 // nothing at all
      L"/S /COMPONENTS=studio,designer",  // unknown component
      L"/S /LANG=jp",
      L"/S /LOG=",
      L"/S /passive",
      L"/S /quiet",  // the same switch twice
      L"/S /LANG=cn /LANG=en",
  };
  for (const wchar_t* arguments : refused) {
    EXPECT_FALSE(ParseSetupCommand(arguments).error.empty()) << WideToUtf8(arguments);
  }
}

}  // namespace
