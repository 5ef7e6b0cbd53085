// The installer's command line, for unattended installs by deployment tools.
#include "app/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cwctype>

#include "net/release_signature.h"
#include "util/path_rules.h"
#include "util/process_exit_code.h"
#include "util/string_utils.h"

namespace {

SetupCommand g_command;
// The run so far, for its exit code; written on the window's thread only.
std::optional<int> g_outcome;
WindowEnd g_windowEnd = WindowEnd::kNotByUser;

// The run so far into the process's exit-code store, where every way of ending reads it.
void StoreExitCode() { SetProcessExitCode(SetupExitCodeFor(g_command.mode, g_outcome, g_windowEnd)); }

// A component of the package that the install removes after its final list whatever was chosen:
// a command line that asks for it would be told "installed" for something that is not there.
constexpr char kApplicationComponent[] = "application";

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Where "/D=" starts as a switch of its own (at the start or after a blank, outside quotes);
// npos when it is not given.
size_t FolderSwitchAt(const std::wstring& arguments) {
  bool quoted = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == L'"') quoted = !quoted;
    if (quoted || (i > 0 && !IsBlank(arguments[i - 1]))) continue;
    if (_wcsnicmp(arguments.c_str() + i, L"/D=", 3) == 0) return i;
  }
  return std::wstring::npos;
}

std::wstring Trimmed(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return {};
  return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

// The arguments split the way Windows programs split them (quotes group, backslashes escape
// quotes).
std::vector<std::wstring> SplitArguments(const std::wstring& arguments) {
  std::vector<std::wstring> split;
  if (Trimmed(arguments).empty()) return split;
  // The first argument is taken as a program path, with rules of its own: a stand-in goes first.
  const std::wstring line = L"setup " + arguments;
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(line.c_str(), &count);
  if (words == nullptr) return split;
  for (int i = 1; i < count; ++i) split.emplace_back(words[i]);
  LocalFree(words);
  return split;
}

// The value of "/NAME=value" when word is that switch (any letter case); false otherwise.
bool SwitchValue(const std::wstring& word, const wchar_t* name, std::wstring& value) {
  const size_t length = wcslen(name);
  if (word.size() < length + 2 || word[0] != L'/' || word[length + 1] != L'=') return false;
  if (_wcsnicmp(word.c_str() + 1, name, length) != 0) return false;
  value = word.substr(length + 2);
  return true;
}

std::string LowerAscii(const std::wstring& text) {
  std::string lower;
  for (const wchar_t c : text) lower += static_cast<char>(c < 0x80 ? std::towlower(c) : L'?');
  return lower;
}

// The component list's fault, or "" when the window would accept it.
std::string CheckComponents(const std::wstring& list, std::vector<std::string>& components) {
  size_t start = 0;
  while (start <= list.size()) {
    const size_t comma = std::min(list.find(L',', start), list.size());
    const std::string name = LowerAscii(Trimmed(list.substr(start, comma - start)));
    if (name == kApplicationComponent) {
      return "/COMPONENTS= cannot install \"application\": the install removes that component";
    }
    const auto& known = SetupComponentNames();
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      return "unknown component \"" + name + "\" in /COMPONENTS=";
    }
    if (std::find(components.begin(), components.end(), name) == components.end()) components.push_back(name);
    start = comma + 1;
  }
  auto has = [&](const char* name) { return std::find(components.begin(), components.end(), name) != components.end(); };
  // The window's rules: one kind of robot, and something of the product to install.
  if (has("assist") && has("unattend")) return "the attended and the unattended robot exclude each other";
  if (!has("studio") && !has("assist") && !has("unattend")) {
    return "/COMPONENTS= names none of studio, assist, unattend";
  }
  return "";
}

// The full path of path ("C:\QOR\..\Other" is C:\Other); "" when it has none within MAX_PATH.
std::wstring FullPathOf(const std::wstring& path) {
  wchar_t full[MAX_PATH];
  const DWORD length = path.empty() ? 0 : GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(full, length);
}

// The folder without separators at its end, a drive's root ("C:\") kept.
std::wstring WithoutTrailingSeparators(std::wstring folder) {
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return folder;
}

// Reads one switch into command; the fault, or "" when it was read.
std::string ReadSwitch(const std::wstring& word, SetupCommand& command, std::vector<std::string>& seen,
                       bool releasesVerified) {
  std::wstring value;
  std::string name;
  std::string fault;
  if (_wcsicmp(word.c_str(), L"/S") == 0 || _wcsicmp(word.c_str(), L"/quiet") == 0) {
    name = "/S";
    if (command.mode == SetupMode::kPassive) fault = "/S and /passive exclude each other";
    command.mode = SetupMode::kSilent;
  } else if (_wcsicmp(word.c_str(), L"/passive") == 0) {
    name = "/passive";
    if (command.mode == SetupMode::kSilent) fault = "/S and /passive exclude each other";
    command.mode = SetupMode::kPassive;
  } else if (word == L"/?" || _wcsicmp(word.c_str(), L"/help") == 0) {
    name = "/?";
    command.usage = true;
  } else if (SwitchValue(word, L"COMPONENTS", value)) {
    name = "/COMPONENTS=";
    fault = CheckComponents(value, command.components);
  } else if (SwitchValue(word, L"LANG", value)) {
    name = "/LANG=";
    command.language = LowerAscii(value);
    if (command.language != "cn" && command.language != "en") fault = "/LANG= takes cn or en";
  } else if (SwitchValue(word, L"LOG", value)) {
    name = "/LOG=";
    command.logFile = FullPathOf(value);
    if (command.logFile.empty()) fault = "/LOG= needs a file";
  } else if (SwitchValue(word, L"SOURCE", value)) {
    name = "/SOURCE=";
    value = WithoutTrailingSeparators(value);
    if (!releasesVerified) {
      fault = "/SOURCE= needs a build that verifies releases by their signature";
    } else {
      command.sourceFolder = IsAbsolutePathW(value) ? FullPathOf(value) : std::wstring();
      if (command.sourceFolder.empty()) fault = "/SOURCE= needs the full path of a folder (" + WideToUtf8(value) + ")";
    }
  } else {
    return "unknown argument \"" + WideToUtf8(word) + "\"";
  }
  if (std::find(seen.begin(), seen.end(), name) != seen.end()) return name + " is given twice";
  seen.push_back(name);
  return fault;
}

}  // namespace

const std::vector<std::string>& SetupComponentNames() {
  static const std::vector<std::string> names = {"studio", "assist", "unattend"};
  return names;
}

SetupCommand ParseSetupCommand(const std::wstring& arguments) {
  return ParseSetupCommand(arguments, BuildReleaseKeys().required);
}

SetupCommand ParseSetupCommand(const std::wstring& arguments, bool releasesVerified) {
  SetupCommand command;
  const size_t folderAt = FolderSwitchAt(arguments);
  std::vector<std::string> seen;
  for (const std::wstring& word : SplitArguments(arguments.substr(0, folderAt))) {
    command.error = ReadSwitch(word, command, seen, releasesVerified);
    if (!command.error.empty()) return command;
  }
  if (folderAt != std::wstring::npos) {
    std::wstring folder = Trimmed(arguments.substr(folderAt + 3));
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') folder = folder.substr(1, folder.size() - 2);
    folder = WithoutTrailingSeparators(folder);
    if (folder.empty()) {
      command.error = "/D= needs a folder";
    } else if (!IsAbsolutePathW(folder)) {
      command.error = "/D= needs a full path with its drive (" + WideToUtf8(folder) + ")";
    } else {
      // "C:\QOR\..\Other" installs into C:\Other, and the log and the registry say so.
      command.installFolder = FullPathOf(folder);
      if (command.installFolder.empty()) command.error = "/D= names a folder too long for the install";
    }
  }
  return command;
}

int SetupExitCodeFor(SetupMode mode, std::optional<int> outcome, WindowEnd end) {
  if (outcome) return *outcome;
  switch (mode) {
    case SetupMode::kWizard:
      return kExitSuccess;
    case SetupMode::kPassive:
      return end == WindowEnd::kClosedByUser ? kExitUserCancelled : kExitInstallFailed;
    case SetupMode::kSilent:
      // Nobody sees its window: a close can only come from outside.
      return kExitInstallFailed;
  }
  return kExitInstallFailed;
}

const SetupCommand& GetSetupCommand() { return g_command; }

void SetSetupCommand(SetupCommand command) {
  g_command = std::move(command);
  g_outcome.reset();
  g_windowEnd = WindowEnd::kNotByUser;
  StoreExitCode();
}

int GetSetupExitCode() { return GetProcessExitCode(); }

void SetSetupExitCode(int code) {
  if (g_outcome || g_windowEnd == WindowEnd::kClosedByUser) return;
  g_outcome = code;
  StoreExitCode();
}

void NoteWindowClosedByUser() {
  g_windowEnd = WindowEnd::kClosedByUser;
  StoreExitCode();
}
