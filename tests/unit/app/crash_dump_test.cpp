// Crash handling: a probe program crashes with it armed, from a folder with the Report folder in
// each of its places (or none); the dump, the exit code and the crash event at the collector.
#include "app/crash_dump.h"

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_runner.h"
#include "temp_folder.h"
#include "test_http_server.h"
#include "util/file_utils.h"
#include "util/json_utils.h"
#include "util/string_utils.h"

namespace {

// The crash events of the probe whose first event carried the marker, once that event is there;
// -1 when it never arrived.
int CrashEventsOf(const std::string& marker) {
  std::string session;
  WaitUntil(
      [&] {
        for (const Json::Value& request : RequestsWith("/collector")) {
          const Json::Value event = ParseJson(request["body"].asString());
          if (event["setup_msg"].asString() == marker) session = event["session_id"].asString();
        }
        return !session.empty();
      },
      5000);
  if (session.empty()) return -1;
  int count = 0;
  for (const Json::Value& event : CollectedEvents(session)) count += event["msgtype"].asString() == "setup_crash";
  return count;
}

// A marker no other run uses.
std::string NewMarker() {
  static int runs = 0;
  return "crash-probe-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++runs);
}

std::vector<std::wstring> DumpsIn(const std::wstring& folder) {
  std::vector<FolderEntry> entries;
  ListFolderW(folder, entries);
  std::vector<std::wstring> dumps;
  for (const FolderEntry& entry : entries) dumps.push_back(entry.name);
  return dumps;
}

// The probe copied into "Dl\bin" of the test's folder.
class CrashDumpTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    m_bin = Path(L"Dl\\bin");
    m_probe = m_bin + L"\\crash_probe.exe";
    CreateDirectoryTree(m_bin.c_str());
    ASSERT_TRUE(CopyFileW(BesideTestProgram(L"crash_probe.exe").c_str(), m_probe.c_str(), FALSE));
  }
  // Runs the probe with a new marker (returned in marker) and the extra arguments.
  int RunProbe(std::string& marker, const wchar_t* arguments = L"") {
    marker = NewMarker();
    return RunProgram(L"\"" + m_probe + L"\" " + Utf8ToWide(marker) + arguments);
  }

  std::wstring m_bin;
  std::wstring m_probe;
};

TEST_F(CrashDumpTest, TheDumpGoesToTheFirstReportFolderThatExists) {
  REQUIRE_TEST_SERVER();
  const std::wstring& bin = m_bin;
  const struct {
    const char* name;
    std::vector<std::wstring> reports;  // folders made, the first one gets the dump
    const wchar_t* arguments;
  } cases[] = {
      {"beside the program's folder", {Path(L"Dl\\Report"), bin + L"\\Report"}, L""},
      {"in the program's folder", {bin + L"\\Report", Path(L"Report")}, L""},
      {"two levels up", {Path(L"Report")}, L""},
      {"a crash on a worker thread", {Path(L"Dl\\Report")}, L" worker"},
  };
  for (const auto& c : cases) {
    for (const std::wstring& report : c.reports) MakeFolder(report);
    std::string marker;
    EXPECT_EQ(RunProbe(marker, c.arguments), 0) << c.name;
    const std::vector<std::wstring> dumps = DumpsIn(c.reports.front());
    ASSERT_EQ(dumps.size(), 1u) << c.name;
    // "YYYY-MM-DD hh-mm-ss crash_probe.exe.dmp", a dump file ("MDMP").
    EXPECT_EQ(dumps[0].size(), std::wstring(L"2026-12-15 10-05-07 crash_probe.exe.dmp").size()) << c.name;
    EXPECT_EQ(dumps[0].substr(19), L" crash_probe.exe.dmp") << c.name;
    EXPECT_EQ(ReadBytes(c.reports.front() + L"\\" + dumps[0]).substr(0, 4), "MDMP") << c.name;
    for (size_t i = 1; i < c.reports.size(); ++i) EXPECT_TRUE(DumpsIn(c.reports[i]).empty()) << c.name;
    // The crash event was delivered before the process ended.
    EXPECT_EQ(CrashEventsOf(marker), 1) << c.name;
    for (const std::wstring& report : c.reports) RemoveTree(report);
  }
}

// A crash on the event sender's own thread: the crash exit cannot wait for the sender to deliver
// (it would wait for itself), so it writes the dump and ends the process at once with code 0.
TEST_F(CrashDumpTest, ACrashOnTheEventSendersThreadEndsTheProcess) {
  REQUIRE_TEST_SERVER();
  MakeFolder(Path(L"Dl\\Report"));
  std::string marker;
  EXPECT_EQ(RunProbe(marker, L" sender"), 0);
  const std::vector<std::wstring> dumps = DumpsIn(Path(L"Dl\\Report"));
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(ReadBytes(Path(L"Dl\\Report\\") + dumps[0]).substr(0, 4), "MDMP");
}

TEST_F(CrashDumpTest, WithoutAReportFolderTheSystemEndsTheProcess) {
  REQUIRE_TEST_SERVER();
  std::string marker;
  EXPECT_EQ(static_cast<DWORD>(RunProbe(marker)), static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
  EXPECT_EQ(CrashEventsOf(marker), 0);
}

// A deployment tool reads an unattended run's exit code: a crash before the outcome is a failed
// install (1603), never the exception's code, with or without a Report folder.
TEST_F(CrashDumpTest, AnUnattendedRunThatCrashesEndsWithInstallFailed) {
  REQUIRE_TEST_SERVER();
  const struct {
    const char* name;
    bool report;
  } cases[] = {{"without a Report folder", false}, {"with a Report folder", true}};
  for (const auto& c : cases) {
    const std::wstring report = Path(L"Dl\\Report");
    if (c.report) MakeFolder(report);
    std::string marker;
    EXPECT_EQ(RunProbe(marker, L" silent"), 1603) << c.name;
    EXPECT_EQ(DumpsIn(report).size(), c.report ? 1u : 0u) << c.name;
    // The crash exit ran: its event tells the maker's statistics.
    EXPECT_EQ(CrashEventsOf(marker), 1) << c.name;
    RemoveTree(report);
  }
}

TEST(DumpFileNameTest, NameAndLimit) {
  SYSTEMTIME time{};
  time.wYear = 2026;
  time.wMonth = 3;
  time.wDay = 31;
  time.wHour = 10;
  time.wMinute = 5;
  time.wSecond = 7;
  EXPECT_EQ(DumpFileName(L"D:\\Dl\\bin\\..\\Report\\", time, L"Setup.exe"),
            L"D:\\Dl\\bin\\..\\Report\\2026-03-31 10-05-07 Setup.exe.dmp");
  EXPECT_EQ(DumpFileName(L"D:\\" + std::wstring(250, L'a') + L"\\", time, L"Setup.exe"), L"");
}

}  // namespace
