// Tests of the rolling log-file appender: rolling, reopening, a file that cannot be opened, names
// planted as links and a lock held by another process.
#include "log/roll_file_appender.h"

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>

#include <gtest/gtest.h>
#include "log/log4cplus_narrow.h"

#include "fixture_hold.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

class RollFileAppenderTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    m_root = fs::path(m_folder);
    m_file = m_root / L"Setup.log";
  }
  // The appenders close their files before the folder goes.
  void TearDown() override {
    m_logger.removeAllAppenders();
    TempFolderTest::TearDown();
  }

  RollFileAppender* Attach(int64_t maxSize, int backups) {
    auto* appender = new RollFileAppender(kRollFileAppenderName, m_file.wstring(), maxSize, backups);
    appender->setLayout(std::make_unique<log4cplus::PatternLayout>("%m%n"));
    m_logger.addAppender(log4cplus::SharedAppenderPtr(appender));
    m_logger.setLogLevel(log4cplus::TRACE_LOG_LEVEL);
    return appender;
  }

  void Write(const std::string& line) { m_logger.forcedLog(log4cplus::FATAL_LOG_LEVEL, line); }

  static std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  fs::path m_root;
  fs::path m_file;
  log4cplus::Logger m_logger = log4cplus::Logger::getInstance("roll-test");
};

TEST_F(RollFileAppenderTest, RollsBySizeAndKeepsAtMostTheBackupCount) {
  Attach(100, 20);
  // Each line is 50 bytes with its line feed: every second line fills a file.
  for (int i = 0; i < 60; ++i) Write(std::string(45, 'x') + std::to_string(1000 + i));

  for (int i = 1; i <= 20; ++i) EXPECT_TRUE(fs::exists(m_file.wstring() + L"." + std::to_wstring(i))) << i;
  EXPECT_FALSE(fs::exists(m_file.wstring() + L".21"));
  // The newest backup holds the two lines before the roll; the oldest ones are gone.
  EXPECT_EQ(ReadAll(m_file.wstring() + L".1"), std::string(45, 'x') + "1058\n" + std::string(45, 'x') + "1059\n");
  EXPECT_EQ(ReadAll(m_file.wstring() + L".20"), std::string(45, 'x') + "1020\n" + std::string(45, 'x') + "1021\n");
  EXPECT_EQ(ReadAll(m_file), "");
}

TEST_F(RollFileAppenderTest, ReopenKeepsTheOldFileWhenTheNewOpenFails) {
  RollFileAppender* appender = Attach(kLogFileMaxSize, kLogFileBackups);
  ASSERT_TRUE(appender->isOpen());
  Write("one");
  // The file is moved away and a folder takes its name, so opening it again must fail.
  const fs::path moved = m_root / L"moved.log";
  fs::rename(m_file, moved);
  fs::create_directory(m_file);
  EXPECT_TRUE(appender->reopen());
  Write("two");
  EXPECT_EQ(ReadAll(moved), "one\ntwo\n");

  fs::remove(m_file);
  EXPECT_TRUE(appender->reopen());
  Write("three");
  EXPECT_EQ(ReadAll(m_file), "three\n");
  EXPECT_EQ(ReadAll(moved), "one\ntwo\n");
}

// A file of someone else's that a planted name leads to.
constexpr char kVictimBytes[] = "someone else's bytes\n";

TEST_F(RollFileAppenderTest, ALogNameThatIsALinkIsRefusedAndNotWrittenThrough) {
  const struct {
    const char* name;
    std::function<bool(const std::wstring& link, const std::wstring& target)> plant;
    NoFollowRefusal refusal;
    bool unixLink;
    bool targetKept;  // else the target is gone before the open, and must not be made by it
  } cases[] = {
      {"symbolic link", MakeUnixLink, NoFollowRefusal::kReparsePoint, true, true},
      {"hard link",
       [](const std::wstring& link, const std::wstring& target) {
         return CreateHardLinkW(link.c_str(), target.c_str(), nullptr) != FALSE;
       },
       NoFollowRefusal::kSeveralLinks, false, true},
      // Refused as a name that exists (the link) yet opens nothing.
      {"dangling symbolic link",
       [](const std::wstring& link, const std::wstring& target) {
         return MakeUnixLink(link, target) && DeleteFileW(target.c_str()) != FALSE;
       },
       NoFollowRefusal::kOpenFailed, true, false},
  };
  for (const auto& c : cases) {
    const fs::path folder = m_root / c.name;
    fs::create_directory(folder);
    const fs::path victim = folder / L"victim.txt";
    WriteBytes(victim.wstring(), kVictimBytes);
    m_file = folder / L"Setup.log";
    ASSERT_TRUE(c.plant(m_file.wstring(), victim.wstring())) << c.name;

    RollFileAppender* appender = Attach(kLogFileMaxSize, kLogFileBackups);
    EXPECT_FALSE(appender->isOpen()) << c.name;
    EXPECT_EQ(appender->refusal().refusal, c.refusal) << c.name;
    EXPECT_EQ(appender->refusal().path, m_file.wstring()) << c.name;
    Write("planted");
    EXPECT_FALSE(appender->reopen()) << c.name;
    Write("planted again");
    m_logger.removeAllAppenders();
    if (c.targetKept) {
      EXPECT_EQ(ReadBytes(victim.wstring()), kVictimBytes) << c.name;
    } else {
      EXPECT_FALSE(Exists(victim.wstring())) << c.name << ": the open made the link's target";
      WriteBytes(victim.wstring(), kVictimBytes);  // the host removes only a link that leads somewhere
    }
    if (c.unixLink) {
      EXPECT_TRUE(RemoveUnixLink(m_file.wstring())) << c.name;
    }
  }
}

TEST_F(RollFileAppenderTest, ARollOverActsOnNoPlantedLink) {
  // Each line is 50 bytes with its line feed: every second line fills a file of 100.
  const std::string lines[] = {std::string(49, 'a'), std::string(49, 'b'), std::string(49, 'c'),
                               std::string(49, 'd'), std::string(49, 'e'), std::string(49, 'f')};
  const struct {
    const char* name;
    const wchar_t* planted;  // the backup name made a link to the victim
    bool hardLink;
  } cases[] = {
      {"the oldest backup is a symbolic link", L"Setup.log.2", false},
      {"the newest backup is a symbolic link", L"Setup.log.1", false},
      {"the newest backup is a hard link", L"Setup.log.1", true},
  };
  for (const auto& c : cases) {
    const fs::path folder = m_root / c.name;
    fs::create_directory(folder);
    const fs::path victim = folder / L"victim.txt";
    WriteBytes(victim.wstring(), kVictimBytes);
    const fs::path planted = folder / c.planted;
    ASSERT_TRUE(c.hardLink ? CreateHardLinkW(planted.c_str(), victim.c_str(), nullptr) != FALSE
                           : MakeUnixLink(planted.wstring(), victim.wstring()))
        << c.name;
    m_file = folder / L"Setup.log";
    ASSERT_TRUE(Attach(100, 2)->isOpen()) << c.name;
    for (const std::string& line : lines) Write(line);
    m_logger.removeAllAppenders();

    EXPECT_EQ(ReadBytes(victim.wstring()), kVictimBytes) << c.name;
    EXPECT_EQ(ReadBytes(planted.wstring()), kVictimBytes) << c.name << ": the planted name was moved or replaced";
    // No line is lost: each is in one of the regular log files.
    std::string kept;
    for (const wchar_t* name : {L"Setup.log.2", L"Setup.log.1", L"Setup.log"}) {
      if (folder / name != planted) kept += ReadBytes((folder / name).wstring());
    }
    for (const std::string& line : lines) {
      EXPECT_NE(kept.find(line + "\n"), std::string::npos) << c.name << ": lost " << line.substr(0, 1);
    }
    if (!c.hardLink) {
      EXPECT_TRUE(RemoveUnixLink(planted.wstring())) << c.name;
    }
  }
}

TEST_F(RollFileAppenderTest, ARollOverInAFolderSwappedForALinkTouchesNothingThere) {
  // The appender opens its file; then the folder is moved away and a link to another folder
  // takes its name, as a user who can write the parent can do while the file is open.
  const fs::path folder = m_root / L"Logs";
  const fs::path elsewhere = m_root / L"Elsewhere";
  fs::create_directory(folder);
  fs::create_directory(elsewhere);
  for (const wchar_t* name : {L"Setup.log", L"Setup.log.1", L"Setup.log.2"}) {
    WriteBytes((elsewhere / name).wstring(), kVictimBytes);
  }
  m_file = folder / L"Setup.log";
  ASSERT_TRUE(Attach(100, 2)->isOpen());
  Write(std::string(49, 'a'));
  fs::rename(folder, m_root / L"Moved");
  ASSERT_TRUE(MakeUnixLink(folder.wstring(), elsewhere.wstring()));
  Write(std::string(49, 'b'));  // fills the file: the roll-over
  Write(std::string(49, 'c'));
  m_logger.removeAllAppenders();

  for (const wchar_t* name : {L"Setup.log", L"Setup.log.1", L"Setup.log.2"}) {
    EXPECT_EQ(ReadBytes((elsewhere / name).wstring()), kVictimBytes) << fs::path(name);
  }
  EXPECT_FALSE(Exists((elsewhere / L"Setup.log.3").wstring()));
  EXPECT_EQ(ReadBytes((m_root / L"Moved" / L"Setup.log").wstring()),
            std::string(49, 'a') + "\n" + std::string(49, 'b') + "\n");
  EXPECT_TRUE(RemoveUnixLink(folder.wstring()));
}

TEST_F(RollFileAppenderTest, ALockHeldByAnotherProcessDelaysALineOnlyBriefly) {
  // Far more than the lock's bound and a slow machine's start of a thread, far less than for ever.
  constexpr auto kLineTimeout = std::chrono::seconds(10);
  Attach(kLogFileMaxSize, kLogFileBackups);
  Write("before");
  FixtureHold holder(L"append_lock_holder.exe", L"\"" + m_file.wstring() + L"\"");
  ASSERT_TRUE(holder.held());
  {
    // The lock is really taken, as another appender would find it.
    ScopedKernelHandle probe(CreateFileW(m_file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    OVERLAPPED place = {};
    place.Offset = kAppendLockOffsetLow;
    place.OffsetHigh = kAppendLockOffsetHigh;
    ASSERT_FALSE(LockFileEx(probe.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place));
  }
  std::future<void> line = std::async(std::launch::async, [this] {
    Write("while locked 1");
    Write("while locked 2");
  });
  const bool done = line.wait_for(kLineTimeout) == std::future_status::ready;
  holder.Release();  // a line still waiting goes on now, so the test ends either way
  line.wait();
  EXPECT_TRUE(done) << "a line waited for the lock";
  EXPECT_EQ(ReadAll(m_file), "before\nwhile locked 1\nwhile locked 2\n");
}

TEST_F(RollFileAppenderTest, AFileThatCannotBeOpenedIsReportedAndDropsLines) {
  m_file = m_root / L"missing" / L"Setup.log";
  RollFileAppender* appender = Attach(kLogFileMaxSize, kLogFileBackups);
  EXPECT_FALSE(appender->isOpen());
  Write("dropped");
  EXPECT_FALSE(fs::exists(m_file));
}

}  // namespace
