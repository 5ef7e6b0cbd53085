// Tests of the install's journal on real folders: every kind of file step undone by a rollback,
// the journal read back by a later process after a kill (a torn last record included), the commit,
// the recovery at the next start, and the file operations' deletions going into the backup.
#include "engine/install_journal.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/file_ops.h"
#include "engine/setup_folder.h"
#include "log_capture.h"
#include "temp_folder.h"
#include "util/file_utils.h"
#include "util/string_utils.h"

namespace {

// Every entry below folder as "<relative path>" for a folder or "<relative path> = <bytes>".
void ListTree(const std::wstring& folder, const std::wstring& relative, std::vector<std::string>& lines) {
  std::vector<FolderEntry> entries;
  ListFolderW(folder, entries);
  for (const FolderEntry& entry : entries) {
    const std::wstring name = relative + L"\\" + entry.name;
    if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      lines.push_back(WideToUtf8(name) + "\\");
      ListTree(entry.path, name, lines);
    } else {
      lines.push_back(WideToUtf8(name) + " = " + ReadBytes(entry.path));
    }
  }
}

std::vector<std::string> Tree(const std::wstring& folder) {
  std::vector<std::string> lines;
  ListTree(folder, L"", lines);
  return lines;
}

class InstallJournalTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    m_run = Path(L"run");
    m_product = Path(L"product");
    MakeFolder(m_run);
    MakeFolder(m_product);
    MakeFolder(m_product + L"\\Robot");
    WriteBytes(m_product + L"\\Robot\\robot.exe", "old robot");
    WriteBytes(m_product + L"\\QORStudio.exe", "old studio");
    WriteBytes(m_product + L"\\RPAConfig.ini", "[Old]\r\nkey=1\r\n");
    MakeFolder(m_product + L"\\Project");
    WriteBytes(m_product + L"\\Project\\mine.pro", "the user's project");
  }

  std::wstring m_run;
  std::wstring m_product;
};

TEST_F(InstallJournalTest, ARollbackUndoesEveryKindOfFileStep) {
  struct Case {
    const char* name;
    std::function<void(InstallJournal&, const std::wstring&)> step;
    bool acts = true;
  };
  const Case cases[] = {
      {"a file deleted",
       [](InstallJournal& j, const std::wstring& p) { ASSERT_TRUE(j.MoveAside(p + L"\\QORStudio.exe")); }},
      {"a tree deleted", [](InstallJournal& j, const std::wstring& p) { ASSERT_TRUE(j.MoveAside(p + L"\\Robot")); }},
      {"a file made",
       [](InstallJournal& j, const std::wstring& p) {
         ASSERT_TRUE(j.RecordCreation(p + L"\\new.dll"));
         WriteBytes(p + L"\\new.dll", "new");
       }},
      {"folders made",
       [](InstallJournal& j, const std::wstring& p) {
         ASSERT_TRUE(j.RecordCreation(FirstMissingLevel(p + L"\\Plugin\\Deep")));
         ASSERT_TRUE(CreateDirectoryTree((p + L"\\Plugin\\Deep").c_str()));
         WriteBytes(p + L"\\Plugin\\Deep\\x.dll", "x");
       }},
      {"a file changed in place",
       [](InstallJournal& j, const std::wstring& p) {
         ASSERT_TRUE(j.SaveFileCopy(p + L"\\RPAConfig.ini"));
         WriteBytes(p + L"\\RPAConfig.ini", "[New]\r\n");
       }},
      {"a file renamed",
       [](InstallJournal& j, const std::wstring& p) {
         Json::Value record(Json::objectValue);
         record["kind"] = "renamed";
         record["from"] = WideToUtf8(p + L"\\QORStudio.exe");
         record["to"] = WideToUtf8(p + L"\\QORStudio.old");
         ASSERT_TRUE(j.Record(record));
         ASSERT_TRUE(MoveFileW((p + L"\\QORStudio.exe").c_str(), (p + L"\\QORStudio.old").c_str()));
       }},
      {"an unpacking over old files into new folders",
       [](InstallJournal& j, const std::wstring& p) {
         ASSERT_TRUE(j.PrepareUnpacking({p + L"\\QORStudio.exe", p + L"\\Robot\\robot.exe", p + L"\\Robot\\more.dll",
                                         p + L"\\Studio\\", p + L"\\Studio\\Sub\\a.txt"}));
         WriteBytes(p + L"\\QORStudio.exe", "new studio");
         WriteBytes(p + L"\\Robot\\robot.exe", "new robot");
         WriteBytes(p + L"\\Robot\\more.dll", "more");
         ASSERT_TRUE(CreateDirectoryTree((p + L"\\Studio\\Sub").c_str()));
         WriteBytes(p + L"\\Studio\\Sub\\a.txt", "a");
       }},
      {"a step recorded that never acted",
       [](InstallJournal& j, const std::wstring& p) {
         Json::Value record(Json::objectValue);
         record["kind"] = "moved";
         record["path"] = WideToUtf8(p + L"\\QORStudio.exe");
         record["backup"] = WideToUtf8(p + L"\\never-made");
         ASSERT_TRUE(j.Record(record));
       },
       false},
  };
  const std::vector<std::string> before = Tree(m_product);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<InstallJournal> journal = InstallJournal::Start(m_run);
    ASSERT_NE(journal, nullptr);
    c.step(*journal, m_product);
    if (c.acts) {
      ASSERT_NE(Tree(m_product), before);
    }
    const RollbackReport report = journal->RollBack();
    EXPECT_EQ(report.failed, 0);
    EXPECT_EQ(Tree(m_product), before);
    // Nothing of the journal stays: no file, no backup.
    EXPECT_EQ(Tree(m_run), std::vector<std::string>{});
  }
}

TEST_F(InstallJournalTest, StepsAreUndoneInReverseOrder) {
  // A file deleted from a folder that is then deleted whole, and the folder made again by the
  // unpacking: only the reverse order puts each back where it was.
  std::unique_ptr<InstallJournal> journal = InstallJournal::Start(m_run);
  ASSERT_NE(journal, nullptr);
  const std::vector<std::string> before = Tree(m_product);
  ASSERT_TRUE(journal->MoveAside(m_product + L"\\Robot\\robot.exe"));
  ASSERT_TRUE(journal->MoveAside(m_product + L"\\Robot"));
  ASSERT_TRUE(journal->PrepareUnpacking({m_product + L"\\Robot\\robot.exe"}));
  ASSERT_TRUE(CreateDirectoryTree((m_product + L"\\Robot").c_str()));
  WriteBytes(m_product + L"\\Robot\\robot.exe", "new robot");
  EXPECT_EQ(journal->RollBack().failed, 0);
  EXPECT_EQ(Tree(m_product), before);
}

TEST_F(InstallJournalTest, AJournalLeftByAKilledRunIsRolledBackByTheNext) {
  const std::vector<std::string> before = Tree(m_product);
  {
    std::unique_ptr<InstallJournal> journal = InstallJournal::Start(m_run);
    ASSERT_NE(journal, nullptr);
    ASSERT_TRUE(journal->MoveAside(m_product + L"\\Robot"));
    ASSERT_TRUE(journal->SaveFileCopy(m_product + L"\\RPAConfig.ini"));
    WriteBytes(m_product + L"\\RPAConfig.ini", "[New]\r\n");
    // The process ends here without a rollback: the handle goes, the records stay.
  }
  // A kill in the middle of the next record's write leaves a torn last line.
  AppendToFile(m_run + L"\\" + kJournalFileName, "{\"kind\":\"created\",\"pa");
  std::unique_ptr<InstallJournal> left = InstallJournal::Open(m_run);
  ASSERT_NE(left, nullptr);
  EXPECT_FALSE(left->committed());
  LogCapture log;
  EXPECT_EQ(left->RollBack().failed, 0);
  EXPECT_EQ(Tree(m_product), before);
  EXPECT_TRUE(log.Has("NOTICE [InstallJournal] undone: put back " + WideToUtf8(m_product + L"\\Robot"))) << log.Dump();
  EXPECT_TRUE(
      log.Has("NOTICE [InstallJournal] undone: put back the content of " + WideToUtf8(m_product + L"\\RPAConfig.ini")))
      << log.Dump();
  EXPECT_FALSE(Exists(m_run + L"\\" + kJournalFileName));
}

TEST_F(InstallJournalTest, ACommitKeepsTheInstallAndRemovesTheBackup) {
  std::unique_ptr<InstallJournal> journal = InstallJournal::Start(m_run);
  ASSERT_NE(journal, nullptr);
  ASSERT_TRUE(journal->MoveAside(m_product + L"\\Robot"));
  ASSERT_TRUE(journal->RecordCreation(m_product + L"\\new.dll"));
  WriteBytes(m_product + L"\\new.dll", "new");
  const std::vector<std::string> after = Tree(m_product);
  EXPECT_FALSE(journal->Commit());
  EXPECT_EQ(Tree(m_product), after);
  EXPECT_EQ(Tree(m_run), std::vector<std::string>{});
  // A journal whose commit was written but whose backup was not removed yet is only cleaned up.
  std::unique_ptr<InstallJournal> second = InstallJournal::Start(m_run);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(second->MoveAside(m_product + L"\\QORStudio.exe"));
  Json::Value commit(Json::objectValue);
  commit["kind"] = "commit";
  ASSERT_TRUE(second->Record(commit));
  second.reset();
  std::unique_ptr<InstallJournal> left = InstallJournal::Open(m_run);
  ASSERT_NE(left, nullptr);
  EXPECT_TRUE(left->committed());
  left->RollBack();
  EXPECT_FALSE(Exists(m_product + L"\\QORStudio.exe"));
  EXPECT_EQ(Tree(m_run), std::vector<std::string>{});
}

TEST_F(InstallJournalTest, TheNextStartPutsBackWhatARunLeftInTheInstallersFolder) {
  const std::wstring programData = Path(L"ProgramData");
  MakeFolder(programData);
  const std::vector<std::string> before = Tree(m_product);
  std::wstring runFolder;
  {
    std::unique_ptr<SetupRunFolder> folder = SetupRunFolder::Create(programData);
    ASSERT_NE(folder, nullptr);
    runFolder = folder->path();
    std::unique_ptr<InstallJournal> journal = InstallJournal::Start(runFolder);
    ASSERT_NE(journal, nullptr);
    ASSERT_TRUE(journal->MoveAside(m_product + L"\\QORStudio.exe"));
    folder->Keep();
  }
  ASSERT_TRUE(Exists(runFolder + L"\\" + kJournalFileName));
  // A run folder without a journal is left to the next install's sweep.
  const std::wstring other = programData + L"\\" + kSetupFolderName + L"\\other";
  MakeFolder(other);
  EXPECT_EQ(RecoverInterruptedInstalls(programData), 1);
  EXPECT_EQ(Tree(m_product), before);
  EXPECT_FALSE(Exists(runFolder));
  EXPECT_TRUE(Exists(other));
  EXPECT_EQ(RecoverInterruptedInstalls(programData), 0);
}

TEST_F(InstallJournalTest, TheFileOperationsDeleteIntoTheBackupWhileAJournalIsKept) {
  const std::vector<std::string> before = Tree(m_product);
  std::unique_ptr<InstallJournal> journal = InstallJournal::Start(m_run);
  ASSERT_NE(journal, nullptr);
  {
    const ScopedThreadJournal scope(journal.get());
    LogCapture log;
    EXPECT_TRUE(CFileOps::DoClearInstPath(m_product));
    // The clearing logs what it clears, as without a journal.
    EXPECT_TRUE(log.Has("NOTICE [CPubInst][DoClearInstPath]:" + WideToUtf8(m_product + L"\\Robot"))) << log.Dump();
    EXPECT_TRUE(CFileOps::DoDelFile(m_product + L"\\Project\\mine.pro"));
  }
  EXPECT_EQ(Tree(m_product), (std::vector<std::string>{"\\Project\\"}));
  // Without the scope the same operations delete.
  WriteBytes(m_product + L"\\plain.txt", "plain");
  EXPECT_TRUE(CFileOps::DoDelFile(m_product + L"\\plain.txt"));
  EXPECT_EQ(journal->RollBack().failed, 0);
  EXPECT_EQ(Tree(m_product), before);
}

}  // namespace
