// The installer's command line, for unattended installs by deployment tools: the switches, their
// strict parsing and the exit code of every outcome. Without arguments the wizard runs as always.
#pragma once

#include <optional>
#include <string>
#include <vector>

// How the installer runs.
enum class SetupMode {
  kWizard,   // no switch: the wizard, as a person uses it
  kSilent,   // /S or /quiet: no window at all
  kPassive,  // /passive: the installing page only, no questions
};

// What the command line asks for.
struct SetupCommand {
  SetupMode mode = SetupMode::kWizard;
  std::wstring installFolder;           // /D=: absolute; empty for the quick install's folder
  std::vector<std::string> components;  // /COMPONENTS=: empty for the quick install's choice
  std::string language;                 // /LANG=: "cn" or "en"; empty for the system's
  std::wstring logFile;                 // /LOG=: a full path; empty for none
  std::wstring sourceFolder;            // /SOURCE=: the full path of a folder holding the release
                                        // (task file, signature, packages); empty to download it
  bool usage = false;                   // /?
  std::string error;                    // why the command line was refused; empty when it was not

  bool Unattended() const { return mode != SetupMode::kWizard; }
};

// The exit code of each outcome. Deployment tools read these: they stay the same from release
// to release (the README has the table).
enum SetupExitCode : int {
  kExitSuccess = 0,
  kExitCheckFailed = 1,       // the task file was not downloaded or not readable
  kExitDownloadFailed = 2,    // the install's task file or data package was not downloaded
  kExitBadCommandLine = 87,   // ERROR_INVALID_PARAMETER
  kExitDiskSpace = 112,       // ERROR_DISK_FULL: the drive cannot hold the install
  kExitUserCancelled = 1602,  // ERROR_INSTALL_USEREXIT: the window was closed
  kExitInstallFailed = 1603,  // ERROR_INSTALL_FAILURE: an installation phase failed
  kExitAlreadyRunning = 1618, // ERROR_INSTALL_ALREADY_RUNNING: another installer runs
  kExitVersionInstalled = 1638,  // ERROR_PRODUCT_VERSION: the same or a newer version is installed
  kExitRestartNeeded = 3010,  // ERROR_SUCCESS_REBOOT_REQUIRED: installed; a held file goes at restart
};

// Parses the arguments after the program's name (as wWinMain receives them). Switches are
// case-insensitive and each may be given once; "/D=" must come last, and everything after it is
// the folder (blanks included, surrounding quotes dropped). A relative /LOG= path is made full
// against the current folder. /SOURCE= takes a full path (a drive's or a share's) and only in a
// build that verifies releases by their signature (releasesVerified): a release from a folder has
// nothing else to authenticate it. Any fault leaves error set and the rest unspecified.
SetupCommand ParseSetupCommand(const std::wstring& arguments, bool releasesVerified);
// The same for this build.
SetupCommand ParseSetupCommand(const std::wstring& arguments);

// The component names /COMPONENTS= accepts, in the order the usage text lists them. The
// "application" component of the package is not among them: the install always removes it.
const std::vector<std::string>& SetupComponentNames();

// How a run's window ended, as its exit code sees it.
enum class WindowEnd {
  kNotByUser,     // still open, closed by the program itself, ended from outside, or never made
  kClosedByUser,  // its user closed it (the close button's confirmed quit, Alt+F4)
};

// The exit code of a run: its outcome once it has one, whatever happens afterwards; without one,
// 0 for the wizard, 1602 for a /passive window its user closed, and 1603 for any other end of an
// unattended run (ended from outside, crashed, a worker that did not stop, no window).
int SetupExitCodeFor(SetupMode mode, std::optional<int> outcome, WindowEnd end);

// The process's command line, set once by the program's entry before its window exists; the
// process's exit code starts as SetupExitCodeFor(mode, no outcome, kNotByUser).
const SetupCommand& GetSetupCommand();
void SetSetupCommand(SetupCommand command);

// The code the process ends with now, by SetupExitCodeFor over the run so far. The same code is
// in the process's exit-code store (util/process_exit_code.h), which the worker threads' last
// resort and the crash exit read.
int GetSetupExitCode();
// Records the run's outcome. The first one stays: a later one, or one after the window's user has
// closed it, is ignored.
void SetSetupExitCode(int code);
// Records that the window's user closed it (before an outcome that is the run's end).
void NoteWindowClosedByUser();
