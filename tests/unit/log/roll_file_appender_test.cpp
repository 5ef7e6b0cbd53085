// Tests of the rolling log-file appender: rolling, reopening and a file that cannot be opened.
#include "log/roll_file_appender.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include "log/log4cplus_narrow.h"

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

TEST_F(RollFileAppenderTest, AFileThatCannotBeOpenedIsReportedAndDropsLines) {
  m_file = m_root / L"missing" / L"Setup.log";
  RollFileAppender* appender = Attach(kLogFileMaxSize, kLogFileBackups);
  EXPECT_FALSE(appender->isOpen());
  Write("dropped");
  EXPECT_FALSE(fs::exists(m_file));
}

}  // namespace
