// Tests of the logging model: location rules, level chain, file lines, shared appending, the move
// to the next date's folder, and folders and copies planted as links.
#include "log/log_model.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "log/log.h"
#include "temp_folder.h"
#include "util/file_utils.h"
#include "util/string_utils.h"

namespace fs = std::filesystem;

namespace {

// Tests the logging model first as a pure calculation and then through the files it leaves.
// ComputeLogLocation gets an invented set of existing folders; the fixture copies a separate
// writer program into a temporary tree, starts it with a line count and a tag, waits for it and
// reads the log in today's folder. The last test logs from its own process with a replaced clock
// to cross a date. The writer, log_writer.exe, must lie beside the test executable. This helper
// fixes the hour at 10 so that cases differ by date alone.
SYSTEMTIME Date(WORD year, WORD month, WORD day) {
  SYSTEMTIME time = {};
  time.wYear = year;
  time.wMonth = month;
  time.wDay = day;
  time.wHour = 10;
  return time;
}

// Logs and Config are searched for separately, nearest folder first. In "nearest wins" the Logs
// folder beside the program beats the one two levels up, while Config, present just two levels up,
// is taken from there. With nothing found, logs go to a Logs folder beside the program and the
// configuration folder is the program's own.
TEST(LogLocationTest, FollowsTheFolderRules) {
  struct Case {
    const char* name;
    std::wstring program;
    // The folders that exist, spelled exactly as the code asks for them: "..\\" left unresolved
    // and a backslash at the end.
    std::set<std::wstring> folders;
    LogLocation expected;
  } cases[] = {
      {"nothing nearby",
       L"D:\\Dl\\Setup.exe",
       {},
       {"[S1P4242]->Setup.exe", L"Setup.log", L"D:\\Dl\\Logs\\2026-03-31\\", L"C:\\Temp\\Logs\\2026-03-31\\",
        L"D:\\Dl\\", L"D:\\Dl\\Setup.ini"}},
      {"logs and config one level up",
       L"D:\\Dl\\Setup.exe",
       {L"D:\\Dl\\..\\Logs\\", L"D:\\Dl\\..\\Config\\"},
       {"[S1P4242]->Setup.exe", L"Setup.log", L"D:\\Dl\\..\\Logs\\2026-03-31\\", L"C:\\Temp\\Logs\\2026-03-31\\",
        L"D:\\Dl\\..\\Config\\", L"D:\\Dl\\Setup.ini"}},
      {"nearest wins",
       L"D:\\Dl\\Setup.exe",
       {L"D:\\Dl\\Logs\\", L"D:\\Dl\\..\\..\\Logs\\", L"D:\\Dl\\..\\..\\Config\\"},
       {"[S1P4242]->Setup.exe", L"Setup.log", L"D:\\Dl\\Logs\\2026-03-31\\", L"C:\\Temp\\Logs\\2026-03-31\\",
        L"D:\\Dl\\..\\..\\Config\\", L"D:\\Dl\\Setup.ini"}},
      {"name up to the first dot",
       L"D:\\Dl\\QOR.Mini.Setup.exe",
       {},
       {"[S1P4242]->QOR.Mini.Setup.exe", L"QOR.log", L"D:\\Dl\\Logs\\2026-03-31\\", L"C:\\Temp\\Logs\\2026-03-31\\",
        L"D:\\Dl\\", L"D:\\Dl\\QOR.Mini.Setup.ini"}},
      {"no program path",
       L"",
       {},
       {"[S1P4242]->unknow", L"REDAvu.log", L"", L"C:\\Temp\\Logs\\2026-03-31\\", L"", L""}},
      {"no backslash",
       L"Setup.exe",
       {},
       {"[S1P4242]->Setup.exe", L"REDAvu.log", L"", L"C:\\Temp\\Logs\\2026-03-31\\", L"", L""}},
  };
  for (const Case& c : cases) {
    // Session 1 and process 4242 give the "[S1P4242]" of the expected category names, and the date
    // gives the last folder of the log paths.
    const LogLocation got = ComputeLogLocation(c.program, 1, 4242, Date(2026, 3, 31), L"C:\\Temp",
                                               [&](const std::wstring& path) { return c.folders.count(path) > 0; });
    EXPECT_EQ(got.categoryName, c.expected.categoryName) << c.name;
    // The log name stops at the first dot but the INI name drops just the last extension:
    // QOR.Mini.Setup.exe gives QOR.log and QOR.Mini.Setup.ini. A program path without a backslash
    // falls back to REDAvu.log.
    EXPECT_EQ(got.logFileName, c.expected.logFileName) << c.name;
    EXPECT_EQ(got.logFolder, c.expected.logFolder) << c.name;
    // Does not depend on the program path, so there is a place for the log even when logFolder is
    // empty.
    EXPECT_EQ(got.fallbackLogFolder, c.expected.fallbackLogFolder) << c.name;
    EXPECT_EQ(got.configFolder, c.expected.configFolder) << c.name;
    EXPECT_EQ(got.programIni, c.expected.programIni) << c.name;
  }
}

class LogFolderTest : public TempFolderTest {
 protected:
  // Copies the log writer to folder\Setup.exe.
  fs::path InstallWriter(const fs::path& folder) {
    wchar_t self[MAX_PATH + 1] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    fs::create_directories(folder);
    // The name matters: Setup.log, Setup.ini and the category in the log lines are derived from
    // it.
    const fs::path program = folder / L"Setup.exe";
    fs::copy_file(fs::path(self).parent_path() / L"log_writer.exe", program, fs::copy_options::overwrite_existing);
    return program;
  }

  // Starts the writer (with a log copy when given); returns its process handle and id.
  static PROCESS_INFORMATION Start(const fs::path& program, int count, const std::wstring& tag,
                                   const fs::path& copy = {}) {
    std::wstring command = L"\"" + program.wstring() + L"\" " + std::to_wstring(count) + L" " + tag;
    if (!copy.empty()) command += L" \"" + copy.wstring() + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    EXPECT_TRUE(
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    CloseHandle(process.hThread);
    return process;
  }

  // Waits up to two minutes and closes the process handle, so call it once per Start. The code
  // begins as 1, so a failed query does not look like success; a process still running gives
  // STILL_ACTIVE, which is not 0 either.
  static DWORD Finish(const PROCESS_INFORMATION& process) {
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 120000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return code;
  }

  static DWORD Run(const fs::path& program, int count, const std::wstring& tag) {
    return Finish(Start(program, count, tag));
  }

  // Local date in the form of the log's date folders, such as 2026-03-31.
  static std::string Today() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[16];
    snprintf(text, sizeof text, "%04d-%02d-%02d", now.wYear, now.wMonth, now.wDay);
    return text;
  }

  // Binary mode keeps the line ends as they are in the file, which the line format test depends
  // on.
  static std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  fs::path Root() const { return fs::path(m_folder); }
};

TEST_F(LogFolderTest, CreatesLogsBesideTheProgramAndWritesTheLineFormat) {
  const fs::path program = InstallWriter(Root() / L"Dl");
  const PROCESS_INFORMATION process = Start(program, 1, L"first");
  const DWORD pid = process.dwProcessId;
  ASSERT_EQ(Finish(process), 0u);

  const fs::path log = Root() / L"Dl" / L"Logs" / Today() / L"Setup.log";
  ASSERT_TRUE(fs::exists(log)) << log;
  const std::string content = ReadAll(log);
  DWORD session = 0;
  ProcessIdToSessionId(pid, &session);
  // regex_match has to cover the whole file, so this also proves that the run wrote exactly one
  // line, ending in a bare line feed.
  const std::regex line("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3}: NOTICE \\[S" + std::to_string(session) +
                        "P" + std::to_string(pid) + "\\]->Setup\\.exe: line 1 of first\n");
  EXPECT_TRUE(std::regex_match(content, line)) << content;
}

TEST_F(LogFolderTest, UsesALogsFolderOneLevelUpAndCreatesNone) {
  // Must exist before the writer runs, as the folder search decides whether a new Logs folder is
  // made.
  fs::create_directories(Root() / L"Logs");
  const fs::path program = InstallWriter(Root() / L"Dl");
  ASSERT_EQ(Run(program, 1, L"up"), 0u);
  EXPECT_TRUE(fs::exists(Root() / L"Logs" / Today() / L"Setup.log"));
  EXPECT_FALSE(fs::exists(Root() / L"Dl" / L"Logs"));
}

// The three runs append to the same log file, so every run has its own tag and the searches look
// for lines with that tag.
TEST_F(LogFolderTest, LevelComesFromTheProgramIniThenTheOptionFiles) {
  const fs::path folder = Root() / L"Dl";
  const fs::path program = InstallWriter(folder);
  const fs::path log = folder / L"Logs" / Today() / L"Setup.log";
  auto writeIni = [](const fs::path& file, int level) {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the writer starts.
    std::ofstream(file) << "[Common]\r\nLogLevel=" << level << "\r\n";
  };

  // With no INI file anywhere the default level applies, which leaves out info and debug lines.
  ASSERT_EQ(Run(program, 1, L"default"), 0u);
  std::string content = ReadAll(log);
  EXPECT_EQ(content.find("info line of default"), std::string::npos);
  EXPECT_EQ(content.find("debug line of default"), std::string::npos);

  writeIni(folder / L"Setup.ini", 700);
  ASSERT_EQ(Run(program, 1, L"own"), 0u);
  content = ReadAll(log);
  EXPECT_NE(content.find("INFO [S"), std::string::npos);
  EXPECT_NE(content.find("info line of own"), std::string::npos);
  EXPECT_NE(content.find("DEBUG [S"), std::string::npos);
  EXPECT_NE(content.find("debug line of own"), std::string::npos);

  // LogLevel=0 in the program's own INI falls back to the option file of the Config folder.
  writeIni(folder / L"Setup.ini", 0);
  fs::create_directories(folder / L"Config");
  // 600 admits info but not debug, which tells this level apart from both the default and the 700
  // used before.
  writeIni(folder / L"Config" / L"RPAOption.ini", 600);
  ASSERT_EQ(Run(program, 1, L"option"), 0u);
  content = ReadAll(log);
  EXPECT_NE(content.find("info line of option"), std::string::npos);
  EXPECT_EQ(content.find("debug line of option"), std::string::npos);
}

TEST_F(LogFolderTest, TwoProcessesAppendingLoseNoLine) {
  constexpr int kLines = 3000;
  const fs::path program = InstallWriter(Root() / L"Dl");
  const PROCESS_INFORMATION first = Start(program, kLines, L"A");
  // Started before the first is waited for, so that the two processes can append at the same time.
  const PROCESS_INFORMATION second = Start(program, kLines, L"B");
  ASSERT_EQ(Finish(first), 0u);
  ASSERT_EQ(Finish(second), 0u);

  std::ifstream in(Root() / L"Dl" / L"Logs" / Today() / L"Setup.log", std::ios::binary);
  const std::regex line(".*: NOTICE \\[S\\d+P\\d+\\]->Setup\\.exe: line (\\d+) of ([AB])");
  std::map<std::string, std::set<int>> seen;
  std::string text;
  int lines = 0;
  while (std::getline(in, text)) {
    std::smatch match;
    // Text from two processes mixed within one line would not fit the pattern, as it has to match
    // the whole line.
    ASSERT_TRUE(std::regex_match(text, match, line)) << "torn line: " << text;
    // insert reports false when this number was already seen for the same tag.
    EXPECT_TRUE(seen[match[2]].insert(std::stoi(match[1])).second) << "duplicate: " << text;
    ++lines;
  }
  // 6000 lines in total, with 3000 different numbers for either tag, mean that nothing was lost or
  // written twice.
  EXPECT_EQ(lines, 2 * kLines);
  EXPECT_EQ(seen["A"].size(), static_cast<size_t>(kLines));
  EXPECT_EQ(seen["B"].size(), static_cast<size_t>(kLines));
}

// Points the temporary folder of the programs the test starts at a folder of the test's own, so a
// log that falls back there leaves no Logs folder where the other tests' programs look for one.
class ScopedTempFolder {
 public:
  explicit ScopedTempFolder(const fs::path& folder) {
    for (const wchar_t* name : kNames) {
      wchar_t value[MAX_PATH + 1] = {};
      const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH + 1);
      m_previous.push_back(length > 0 && length <= MAX_PATH ? value : L"");
      SetEnvironmentVariableW(name, folder.c_str());
    }
  }
  ~ScopedTempFolder() {
    for (size_t i = 0; i < std::size(kNames); ++i) {
      SetEnvironmentVariableW(kNames[i], m_previous[i].empty() ? nullptr : m_previous[i].c_str());
    }
  }
  ScopedTempFolder(const ScopedTempFolder&) = delete;
  ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

 private:
  static constexpr const wchar_t* kNames[] = {L"TMP", L"TEMP"};
  std::vector<std::wstring> m_previous;
};

TEST_F(LogFolderTest, ADateFolderPlantedAsALinkIsNotWrittenIntoAndTheFallbackIsUsed) {
  const fs::path program = InstallWriter(Root() / L"Dl");
  const fs::path elsewhere = Root() / L"Elsewhere";
  fs::create_directories(Root() / L"Dl" / L"Logs");
  fs::create_directory(elsewhere);
  fs::create_directory(Root() / L"Temp");
  const fs::path planted = Root() / L"Dl" / L"Logs" / Today();
  ASSERT_TRUE(MakeUnixLink(planted.wstring(), elsewhere.wstring()));
  {
    ScopedTempFolder temp(Root() / L"Temp");
    ASSERT_EQ(Run(program, 1, L"planted"), 0u);
  }

  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_NE(ReadAll(Root() / L"Temp" / L"Logs" / Today() / L"Setup.log").find("line 1 of planted\n"),
            std::string::npos);
  EXPECT_TRUE(RemoveUnixLink(planted.wstring()));
}

TEST_F(LogFolderTest, ALogCopyThatCannotBeHadSafelyIsNamedOnceInTheUsualLog) {
  // More lines than between two rebuilds of the model, which tries the copy again.
  constexpr int kLines = 60;
  const struct {
    const char* name;
    // Plants the copy's name (or its folder) in the case's folder; the copy is Public\qor.log.
    std::function<bool(const fs::path& caseFolder)> plant;
    const wchar_t* refused;  // relative to the case's folder; null when the copy is written
    const char* why;
  } cases[] = {
      {"a new file in a new folder", [](const fs::path&) { return true; }, nullptr, nullptr},
      {"a symbolic link",
       [](const fs::path& folder) {
         fs::create_directory(folder / L"Public");
         return MakeUnixLink((folder / L"Public" / L"qor.log").wstring(), (folder / L"victim.txt").wstring());
       },
       L"Public\\qor.log", "a reparse point (a link or junction)"},
      {"a hard link",
       [](const fs::path& folder) {
         fs::create_directory(folder / L"Public");
         return CreateHardLinkW((folder / L"Public" / L"qor.log").c_str(), (folder / L"victim.txt").c_str(), nullptr) !=
                FALSE;
       },
       L"Public\\qor.log", "a file with more than one link"},
      {"a folder that is a symbolic link",
       [](const fs::path& folder) {
         fs::create_directory(folder / L"Elsewhere");
         return MakeUnixLink((folder / L"Public").wstring(), (folder / L"Elsewhere").wstring());
       },
       L"Public", "a reparse point (a link or junction)"},
  };
  constexpr char kVictimBytes[] = "someone else's bytes\n";
  constexpr char kRefusalLine[] = "[LogModel] log copy ";
  for (const auto& c : cases) {
    const fs::path folder = Root() / c.name;
    const fs::path program = InstallWriter(folder / L"Dl");
    WriteBytes((folder / L"victim.txt").wstring(), kVictimBytes);
    ASSERT_TRUE(c.plant(folder)) << c.name;
    const fs::path copy = folder / L"Public" / L"qor.log";
    ASSERT_EQ(Finish(Start(program, kLines, L"copied", copy)), 0u) << c.name;

    const std::string log = ReadAll(folder / L"Dl" / L"Logs" / Today() / L"Setup.log");
    EXPECT_NE(log.find("line " + std::to_string(kLines) + " of copied\n"), std::string::npos) << c.name;
    EXPECT_EQ(ReadBytes((folder / L"victim.txt").wstring()), kVictimBytes) << c.name;
    if (fs::exists(folder / L"Elsewhere")) {
      EXPECT_TRUE(fs::is_empty(folder / L"Elsewhere")) << c.name;
    }
    const size_t said = log.find(kRefusalLine);
    if (c.refused == nullptr) {
      EXPECT_EQ(said, std::string::npos) << c.name;
      EXPECT_NE(ReadAll(copy).find("line " + std::to_string(kLines) + " of copied\n"), std::string::npos) << c.name;
      continue;
    }
    ASSERT_NE(said, std::string::npos) << c.name;
    const size_t begin = log.rfind('\n', said) + 1;
    const std::string line = log.substr(begin, log.find('\n', said) - begin);
    const std::string text = std::string(kRefusalLine) + WideToUtf8(copy.wstring()) + " not written, " +
                             WideToUtf8(GetNormalizedPathW((folder / c.refused).wstring())) + " refused: " + c.why +
                             " (error 0)";
    EXPECT_NE(line.find(": WARN [S"), std::string::npos) << c.name << ": " << line;
    EXPECT_TRUE(line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0)
        << c.name << ": " << line;
    EXPECT_EQ(log.find(kRefusalLine, said + 1), std::string::npos) << c.name << ": said more than once";
    if (std::string(c.name).find("symbolic") != std::string::npos) {
      EXPECT_TRUE(RemoveUnixLink((folder / c.refused).wstring())) << c.name;
    }
  }
}

TEST(LogModelTest, MovesToTheNextDatesFolderWithin52Statements) {
  wchar_t self[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const fs::path logs = fs::path(self).parent_path() / L"Logs";
  const fs::path before = logs / L"2031-05-06" / L"log_tests.log";
  const fs::path after = logs / L"2031-05-07" / L"log_tests.log";
  std::error_code ignored;
  // Folders left by an earlier run would satisfy the existence checks and supply an old first
  // line, so both go before logging starts.
  fs::remove_all(before.parent_path(), ignored);
  fs::remove_all(after.parent_path(), ignored);

  SYSTEMTIME day = Date(2031, 5, 6);
  // The clock refers to the local variable, so assigning a new date to it is enough to move the
  // logger's time on.
  SetLogClockForTesting([&] { return day; });
  LogNotice("before midnight");
  ASSERT_TRUE(fs::exists(before));
  day = Date(2031, 5, 7);
  // The model may take up to 52 statements to notice the new date. Which of them opens the new
  // file is left open, so the check below accepts any "after midnight" line as the first.
  for (int i = 0; i < 52; ++i) LogNotice("after midnight %d", i);
  // Takes the replaced clock away again, since it refers to a variable of this test.
  SetLogClockForTesting(nullptr);

  ASSERT_TRUE(fs::exists(after));
  std::ifstream in(after);
  std::string first;
  std::getline(in, first);
  EXPECT_NE(first.find("after midnight"), std::string::npos) << first;
  // Closed first because an open handle of the test itself would keep Windows from removing the
  // file.
  in.close();
  // The model keeps its file open until the process ends; what cannot go now goes next run.
  fs::remove_all(before.parent_path(), ignored);
  fs::remove_all(after.parent_path(), ignored);
}

}  // namespace
