// The logging model: where the log files go, what they are called, which level is written, and
// the periodic rebuild that moves the file into the next date's folder after midnight.
#include "log/log_model.h"

#include <array>
#include <memory>
#include <mutex>

#include "log/log4cplus_narrow.h"
#include "log/log_levels.h"
#include "log/roll_file_appender.h"
#include "util/file_utils.h"
#include "util/ini_utils.h"
#include "util/string_utils.h"

namespace {

// The model is rebuilt when the counter taken by a call is past this value: on the first call
// and then every 52nd call, so a process running over midnight moves to the next date's folder.
constexpr int kCallsBetweenRebuilds = 50;
constexpr wchar_t kDefaultLogFileName[] = L"REDAvu.log";
constexpr wchar_t kUnknownProgramName[] = L"unknow";
constexpr wchar_t kLogsFolder[] = L"Logs\\";
constexpr wchar_t kConfigFolder[] = L"Config\\";
constexpr wchar_t kLogLevelPath[] = L"Common/LogLevel";
constexpr wchar_t kRpaOptionFile[] = L"RPAOption.ini";
constexpr wchar_t kDadaOptionFile[] = L"DADAOption.ini";
constexpr char kInitializeFailed[] = "Initialize log model fail\n";

struct ModelState {
  std::mutex lock;
  std::string cachedName;
  int counter = 0;
  std::function<SYSTEMTIME()> clock;
  bool copyRefusalLogged = false;
};

// A function-local static is constructed on first use, so code that logs while other globals are
// still being constructed finds a ready state.
ModelState& State() {
  static ModelState state;
  return state;
}

// The first of folder, folder..\, folder..\..\ joined with name that exists; fallback otherwise.
std::wstring FirstExistingNear(const std::wstring& folder, const wchar_t* name, const std::wstring& fallback,
                               const std::function<bool(const std::wstring&)>& isDirectory) {
  for (const wchar_t* up : {L"", L"..\\", L"..\\..\\"}) {
    std::wstring candidate = folder + up + name;
    if (isDirectory(candidate)) return candidate;
  }
  return fallback;
}

// Runs while the state's lock is held, so a replacement clock must not call GetLogCategoryName or
// SetLogClockForTesting: the mutex is not recursive.
SYSTEMTIME Now(const ModelState& state) {
  if (state.clock) return state.clock();
  SYSTEMTIME now;
  GetLocalTime(&now);
  return now;
}

std::wstring TempFolderLongPath() {
  wchar_t shortPath[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, shortPath);
  // On success the length excludes the terminating null; a length beyond MAX_PATH is the size the
  // call would have needed, and the buffer then holds no usable path.
  if (length == 0 || length > MAX_PATH) return {};
  wchar_t longPath[MAX_PATH + 1] = {};
  const DWORD longLength = GetLongPathNameW(shortPath, longPath, MAX_PATH + 1);
  // The long form replaces 8.3 names in the path. When it cannot be had, the short path still
  // names the same folder and is used instead.
  return EnsureTrailingBackslashW(longLength > 0 && longLength <= MAX_PATH ? longPath : shortPath);
}

// Attaches a rolling file appender on folder + file name, making the folder; null when the folder
// or the file cannot be had or is refused as a link.
log4cplus::SharedAppenderPtr OpenFileAppender(const std::wstring& folder, const std::wstring& fileName) {
  if (folder.empty()) return log4cplus::SharedAppenderPtr();
  auto appender = std::make_unique<RollFileAppender>(kRollFileAppenderName, folder + fileName, kLogFileMaxSize,
                                                     kLogFileBackups, LogFolders::kMake);
  if (!appender->isOpen()) return log4cplus::SharedAppenderPtr();
  return log4cplus::SharedAppenderPtr(appender.release());
}

// The administrator's copy of the log; empty for none.
std::wstring& LogCopyFile() {
  static std::wstring path;
  return path;
}
constexpr char kLogCopyAppenderName[] = "logCopyAppender";
// Written once to the usual log when the copy cannot be had: the copy's path, the path refused (the
// file or a folder on its way), why, and the system's error.
constexpr char kLogCopyRefused[] = "[LogModel] log copy %s not written, %s refused: %s (error %lu)";

std::string Rebuild(ModelState& state) {
  static log4cplus::Initializer libraryInitializer;
  log4cplus::helpers::LogLog::getLogLog()->setQuietMode(true);
  RegisterLogPriorityNames();

  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  const LogLocation location =
      ComputeLogLocation(GetModulePathW(), session, GetCurrentProcessId(), Now(state), TempFolderLongPath(),
                         [](const std::wstring& path) { return IsDirectoryW(path.c_str()); });
  const std::string& name = location.categoryName;
  const int level = ReadConfiguredLogLevel(location);

  log4cplus::Logger category = log4cplus::Logger::getInstance(name);
  if (category.getAppender(kRollFileAppenderName)) category.removeAppender(kRollFileAppenderName);

  log4cplus::SharedAppenderPtr file = OpenFileAppender(location.logFolder, location.logFileName);
  if (!file) file = OpenFileAppender(location.fallbackLogFolder, location.logFileName);
  if (file) {
    file->setLayout(std::make_unique<log4cplus::PatternLayout>(kFileLinePattern));
    category.addAppender(file);
  }
  LogFileRefusal copyRefusal;
  if (!LogCopyFile().empty() && !category.getAppender(kLogCopyAppenderName)) {
    auto appender = std::make_unique<RollFileAppender>(kLogCopyAppenderName, LogCopyFile(), kLogFileMaxSize,
                                                       kLogFileBackups, LogFolders::kMake);
    if (appender->isOpen()) {
      log4cplus::SharedAppenderPtr shared(appender.release());
      shared->setLayout(std::make_unique<log4cplus::PatternLayout>(kFileLinePattern));
      category.addAppender(shared);
    } else {
      copyRefusal = appender->refusal();
    }
  }
  if (!category.getAppender(kDebugAppenderName)) {
    log4cplus::SharedAppenderPtr debug(new log4cplus::Win32DebugAppender());
    debug->setName(kDebugAppenderName);
    debug->setLayout(std::make_unique<log4cplus::PatternLayout>(kDebugLinePattern));
    category.addAppender(debug);
  }
  category.setLogLevel(ToLibraryLevel(level));
  // The run goes on with its usual log; the copy is tried again at the next rebuild.
  if (copyRefusal.refusal != NoFollowRefusal::kNone && !state.copyRefusalLogged) {
    state.copyRefusalLogged = true;
    category.log(ToLibraryLevel(kLogWarn),
                 FormatA(kLogCopyRefused, WideToUtf8(LogCopyFile()).c_str(), WideToUtf8(copyRefusal.path).c_str(),
                         NoFollowRefusalText(copyRefusal.refusal), static_cast<unsigned long>(copyRefusal.error)));
  }
  return name;
}

}  // namespace

LogLocation ComputeLogLocation(const std::wstring& programPath, DWORD sessionId, DWORD processId,
                               const SYSTEMTIME& localTime, const std::wstring& tempFolder,
                               const std::function<bool(const std::wstring&)>& isDirectory) {
  LogLocation location;
  const size_t lastSeparator = programPath.rfind(L'\\');
  const std::wstring fileName = programPath.empty()                   ? kUnknownProgramName
                                : lastSeparator == std::wstring::npos ? programPath
                                                                      : programPath.substr(lastSeparator + 1);
  location.categoryName =
      FormatA("[S%luP%lu]->", static_cast<unsigned long>(sessionId), static_cast<unsigned long>(processId)) +
      WideToUtf8(fileName);

  const std::wstring date = FormatW(L"%04d-%02d-%02d\\", localTime.wYear, localTime.wMonth, localTime.wDay);
  if (!tempFolder.empty())
    location.fallbackLogFolder = EnsureTrailingBackslashW(tempFolder.c_str()) + kLogsFolder + date;

  // Also taken for an empty path. The program's log, config and INI paths stay empty, which
  // OpenFileAppender and ReadConfiguredLogLevel treat as absent.
  if (lastSeparator == std::wstring::npos) {
    // No program folder to put anything beside: only the temporary folder is used.
    location.logFileName = kDefaultLogFileName;
    return location;
  }
  // The log name is cut at the first dot and the INI name below at the last: tool.x64.exe gives
  // tool.log but tool.x64.ini.
  location.logFileName = fileName.substr(0, fileName.find(L'.')) + L".log";
  const std::wstring programFolder = programPath.substr(0, lastSeparator + 1);
  location.logFolder = FirstExistingNear(programFolder, kLogsFolder, programFolder + kLogsFolder, isDirectory) + date;
  location.configFolder = FirstExistingNear(programFolder, kConfigFolder, programFolder, isDirectory);
  const size_t extension = fileName.rfind(L'.');
  location.programIni =
      programFolder + (extension == std::wstring::npos ? fileName : fileName.substr(0, extension)) + L".ini";
  return location;
}

int ReadConfiguredLogLevel(const LogLocation& location) {
  if (!location.programIni.empty() && FileExistsW(location.programIni.c_str())) {
    // Zero stands for "not set" here, so a 0 in the program's own INI falls through to the option
    // files, whereas a 0 in an option file is returned as the level.
    const int own = ReadIniInt(location.programIni, kLogLevelPath, 0);
    if (own != 0) return own;
  }
  const std::array<std::wstring, 4> optionFiles = {
      location.configFolder.empty() ? L"" : location.configFolder + kRpaOptionFile,
      location.fallbackLogFolder.empty() ? L"" : location.fallbackLogFolder + kRpaOptionFile,
      location.configFolder.empty() ? L"" : location.configFolder + kDadaOptionFile,
      location.fallbackLogFolder.empty() ? L"" : location.fallbackLogFolder + kDadaOptionFile,
  };
  for (const std::wstring& file : optionFiles) {
    // The first file that exists settles the level even when it has no entry for it; later files
    // are not consulted.
    if (!file.empty() && FileExistsW(file.c_str())) return ReadIniInt(file, kLogLevelPath, kDefaultLogLevel);
  }
  return kDefaultLogLevel;
}

std::string GetLogCategoryName() {
  ModelState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  const int taken = state.counter++;
  // After a rebuild the next 51 calls take 0 to 50 and get the cached name; the 52nd takes 51 and
  // rebuilds. While the name is empty, every call tries to build.
  if (taken <= kCallsBetweenRebuilds && !state.cachedName.empty()) return state.cachedName;
  // Reset before the attempt, so a failed rebuild with a cached name is retried only after another
  // full round of calls.
  state.counter = 0;
  try {
    state.cachedName = Rebuild(state);
  } catch (...) {
    // The log itself may be unusable at this point, so the failure goes to the debugger, and no
    // exception reaches the code that wanted to log.
    OutputDebugStringA(kInitializeFailed);
  }
  return state.cachedName;
}

void SetLogCopyFile(const std::wstring& path) { LogCopyFile() = path; }

// The new clock is first read at the next rebuild; until then the cached name and the current file
// stay in use.
void SetLogClockForTesting(std::function<SYSTEMTIME()> clock) {
  ModelState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.clock = std::move(clock);
}
