// The installer's command line: what each switch asks for, and what is refused.
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "util/process_exit_code.h"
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
      L"/S /COMPONENTS=application",      // removed by every install
      L"/S /COMPONENTS=studio,application",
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

// A release from a folder has nothing but its signature to vouch for it: /SOURCE= is taken only by a
// build that verifies releases, and only as a full path.
TEST(SetupCommandTest, ASourceFolderNeedsVerifiedReleasesAndAFullPath) {
  const struct {
    const wchar_t* arguments;
    bool verified;
    const wchar_t* folder;  // null: refused
  } cases[] = {
      {L"/S /SOURCE=D:\\Releases\\2026\\", true, L"D:\\Releases\\2026"},
      {L"/S \"/SOURCE=\\\\files\\qor releases\"", true, L"\\\\files\\qor releases"},
      {L"/S /SOURCE=D:\\Releases", false, nullptr},
      {L"/S /SOURCE=Releases", true, nullptr},
      {L"/S /SOURCE=", true, nullptr},
      {L"/S /SOURCE=D:\\A /SOURCE=D:\\B", true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.arguments));
    const SetupCommand command = ParseSetupCommand(c.arguments, c.verified);
    EXPECT_EQ(command.error.empty(), c.folder != nullptr) << command.error;
    if (c.folder != nullptr) {
      EXPECT_EQ(command.sourceFolder, c.folder);
    }
  }
  EXPECT_NE(ParseSetupCommand(L"/SOURCE=D:\\Releases", false).error.find("verifies releases"), std::string::npos);
}

// The component the install always removes is refused by name: a run that asked for it would be
// told "installed" for something that is not there.
TEST(SetupCommandTest, TheApplicationComponentIsRefusedByName) {
  const SetupCommand command = ParseSetupCommand(L"/S /COMPONENTS=studio,Application");
  EXPECT_NE(command.error.find("\"application\""), std::string::npos) << command.error;
  EXPECT_EQ(SetupComponentNames(), (std::vector<std::string>{"studio", "assist", "unattend"}));
}

// Every row of the exit-code table that a run's end decides, from its mode, its outcome so far
// and how its window ended.
TEST(SetupExitCodeTest, TheRunsEndGivesItsCode) {
  const auto wizard = SetupMode::kWizard;
  const auto silent = SetupMode::kSilent;
  const auto passive = SetupMode::kPassive;
  const auto open = WindowEnd::kNotByUser;
  const auto closed = WindowEnd::kClosedByUser;
  const struct {
    const char* name;
    SetupMode mode;
    std::optional<int> outcome;
    WindowEnd end;
    int code;
  } cases[] = {
      {"the wizard, however it ends", wizard, std::nullopt, open, kExitSuccess},
      {"the wizard closed by its user", wizard, std::nullopt, closed, kExitSuccess},
      {"a bad command line without /S", wizard, kExitBadCommandLine, open, kExitBadCommandLine},
      {"silent, installed", silent, kExitSuccess, open, kExitSuccess},
      {"silent, installed with a restart", silent, kExitRestartNeeded, open, kExitRestartNeeded},
      {"silent, check failed", silent, kExitCheckFailed, open, kExitCheckFailed},
      {"silent, download failed", silent, kExitDownloadFailed, open, kExitDownloadFailed},
      {"silent, a phase failed", silent, kExitInstallFailed, open, kExitInstallFailed},
      {"silent, version installed", silent, kExitVersionInstalled, open, kExitVersionInstalled},
      {"silent, no space", silent, kExitDiskSpace, open, kExitDiskSpace},
      {"silent, another installer", silent, kExitAlreadyRunning, open, kExitAlreadyRunning},
      {"silent, bad command line", silent, kExitBadCommandLine, open, kExitBadCommandLine},
      {"silent, ended before an outcome", silent, std::nullopt, open, kExitInstallFailed},
      {"silent, closed from outside", silent, std::nullopt, closed, kExitInstallFailed},
      {"passive, ended before an outcome", passive, std::nullopt, open, kExitInstallFailed},
      {"passive, closed by its user before an outcome", passive, std::nullopt, closed, kExitUserCancelled},
      {"passive, its failure page closed by its user", passive, kExitDownloadFailed, closed, kExitDownloadFailed},
      {"passive, installed and closed", passive, kExitSuccess, closed, kExitSuccess},
  };
  for (const auto& c : cases) EXPECT_EQ(SetupExitCodeFor(c.mode, c.outcome, c.end), c.code) << c.name;
}

// The process's code follows the run: it starts as the mode's, the first outcome stays, and a
// close by the user counts only before an outcome (and stops later ones).
TEST(SetupExitCodeTest, TheFirstOutcomeStays) {
  const struct {
    const char* name;
    const wchar_t* arguments;
    std::vector<int> steps;  // an outcome, or -1 for a close by the window's user
    int code;
  } cases[] = {
      {"the wizard", L"", {}, kExitSuccess},
      {"silent, no outcome", L"/S", {}, kExitInstallFailed},
      {"silent, a failure then a later code", L"/S", {kExitDownloadFailed, kExitSuccess}, kExitDownloadFailed},
      {"passive, a failure, then closed", L"/passive", {kExitCheckFailed, -1}, kExitCheckFailed},
      {"passive, closed, then the stopped install's failure", L"/passive", {-1, kExitInstallFailed},
       kExitUserCancelled},
      {"passive, Alt+F4 before any outcome", L"/passive", {-1}, kExitUserCancelled},
  };
  for (const auto& c : cases) {
    SetSetupCommand(ParseSetupCommand(c.arguments));
    for (const int step : c.steps) {
      if (step < 0) {
        NoteWindowClosedByUser();
      } else {
        SetSetupExitCode(step);
      }
    }
    EXPECT_EQ(GetSetupExitCode(), c.code) << c.name;
    // The store the worker threads' last resort and the crash exit read holds the same.
    EXPECT_EQ(GetProcessExitCode(), c.code) << c.name;
  }
  SetSetupCommand(SetupCommand{});
}

}  // namespace
