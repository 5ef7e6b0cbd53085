// Tests of the file and folder operations: the rules as tables, the effects on the file system.
#include "engine/file_ops.h"

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "stop_request.h"
#include "temp_folder.h"
#include "util/file_utils.h"
#include "util/string_utils.h"

namespace {

// How long a test waits for the locker program to hold its file or to let it go.
constexpr DWORD kLockerTimeoutMs = 20000;
// How long a test waits for a deletion to get going.
constexpr DWORD kWalkTimeoutMs = 20000;

// Runs the file_locker fixture on one file for the life of the object.
class FileLock {
 public:
  // Makes two named events, starts the locker with their names and waits until it signals the
  // first. A failed start, a locker that ends early and a timeout all leave held() false, so a
  // test must check held() before relying on the lock.
  FileLock(const std::wstring& file, const wchar_t* share) {
    // Named events are visible to other processes, so the process id keeps test runs side by side
    // from signalling each other.
    const std::wstring tag = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
    const std::wstring readyName = L"qor-fops-ready-" + tag;
    const std::wstring releaseName = L"qor-fops-release-" + tag;
    // Both events are manual-reset and start unset: a signal stays on, so it is not lost when one
    // side sets it before the other begins to wait.
    m_ready = CreateEventW(nullptr, TRUE, FALSE, readyName.c_str());
    m_release = CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str());
    // The program and the file are quoted because their paths may hold spaces; the event names
    // hold none.
    std::wstring commandLine = L"\"" + GetModuleFolderW() + L"file_locker.exe\" \"" + file + L"\" " + readyName + L" " +
                               releaseName + L" " + share;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // CreateProcessW may write into the command line, so it gets the string's own writable buffer,
    // not a constant.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
      // m_process stays null here, which turns Release() into a no-op; the destructor still closes
      // the events.
      return;
    }
    CloseHandle(started.hThread);
    m_process = started.hProcess;
    // The order matters: index 0 is the ready event, so only that gives WAIT_OBJECT_0. The process
    // handle is there to end the wait at once if the locker exits without taking the file, instead
    // of after the full 20 seconds.
    HANDLE waits[] = {m_ready, m_process};
    m_held = WaitForMultipleObjects(2, waits, FALSE, kLockerTimeoutMs) == WAIT_OBJECT_0;
  }
  ~FileLock() {
    // Must come before the handles are closed, since it signals m_release.
    Release();
    CloseHandle(m_ready);
    CloseHandle(m_release);
  }
  // The object owns its handles; a copy would close them a second time.
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return m_held; }
  // Lets the file go and waits until the locker has ended.
  void Release() {
    // Tests call Release() themselves and the destructor calls it again; the null handle makes the
    // second call harmless.
    if (m_process == nullptr) return;
    SetEvent(m_release);
    // A locker that does not end by itself is ended by force, so it does not go on holding a file
    // in the test folder.
    if (WaitForSingleObject(m_process, kLockerTimeoutMs) != WAIT_OBJECT_0) TerminateProcess(m_process, 1);
    CloseHandle(m_process);
    m_process = nullptr;
  }

 private:
  HANDLE m_ready = nullptr;
  HANDLE m_release = nullptr;
  HANDLE m_process = nullptr;
  bool m_held = false;
};

// Gives an empty string when the shell call fails, because the buffer starts zeroed. Callers
// assert on that: with an empty prefix, a path such as "\QOR" would point at the root of the
// current drive.
std::wstring CommonPrograms() {
  wchar_t buffer[MAX_PATH] = {};
  SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_COMMON_PROGRAMS, FALSE);
  return buffer;
}

// The three folder deletions, by name.
const struct {
  // Also the name expected in the log lines, after "CPubInst::", so it must match what the
  // operation logs.
  const char* name;
  bool (*deletion)(const std::wstring&);
} kDeletions[] = {{"DoDelPath", &CFileOps::DoDelPath},
                  {"DoClearInstPath", &CFileOps::DoClearInstPath},
                  {"DoDeletePythonPath", &CFileOps::DoDeletePythonPath}};

class FileOpsTest : public TempFolderTest {};

// ---- rules ------------------------------------------------------------------------------------

TEST(FileOpsRulesTest, KeptSubfolders) {
  // Project and Python are kept whatever their case, but only as whole names: "Projects" goes. An
  // install path with upper-case "KXRPA" in it, even in a parent folder, keeps nothing, while
  // "C:\kxrpa" still keeps Python, so that match is case-sensitive.
  const struct {
    const wchar_t* installFolder;
    const wchar_t* subfolder;
    bool kept;
  } cases[] = {
      {L"C:\\QOR", L"Project", true},           {L"C:\\QOR", L"python", true},    {L"C:\\QOR", L"PROJECT", true},
      {L"C:\\QOR", L"Studio", false},           {L"C:\\QOR", L"Projects", false}, {L"C:\\KXRPA\\x", L"Project", false},
      {L"C:\\Prog\\KXRPA10", L"Python", false}, {L"C:\\kxrpa", L"Python", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeepsInstallSubfolder(c.installFolder, c.subfolder), c.kept)
        << testing::PrintToString(std::wstring(c.installFolder)) << " "
        << testing::PrintToString(std::wstring(c.subfolder));
  }
  // The whole name must match, ignoring case; a shorter or a longer name is not kept.
  EXPECT_TRUE(KeepsPythonSubfolder(L"zorvlib_xxx"));
  EXPECT_TRUE(KeepsPythonSubfolder(L"ZorvLib_XXX"));
  EXPECT_FALSE(KeepsPythonSubfolder(L"zorvlib"));
  EXPECT_FALSE(KeepsPythonSubfolder(L"zorvlib_xxx2"));
  // The suffix goes after the full file name, so the original extension stays in it.
  EXPECT_EQ(DeleteAsidePath(L"C:\\a\\b.dll"), L"C:\\a\\b.dll.deletefile");
}

// ---- single files -----------------------------------------------------------------------------

TEST_F(FileOpsTest, DoDelFileDeletesAFileAndPassesOverMissingOnesAndFolders) {
  WriteBytes(Path(L"a.txt"), "a");
  MakeFolder(Path(L"folder"));
  EXPECT_TRUE(CFileOps::DoDelFile(Path(L"a.txt")));
  EXPECT_FALSE(Exists(Path(L"a.txt")));
  // Nothing to delete counts as success, and so does a folder, which is left in place.
  EXPECT_TRUE(CFileOps::DoDelFile(Path(L"missing.txt")));
  EXPECT_TRUE(CFileOps::DoDelFile(Path(L"folder")));
  EXPECT_TRUE(Exists(Path(L"folder")));
}

TEST_F(FileOpsTest, DoDelFileFailsOnAFileInUse) {
  WriteBytes(Path(L"busy.dll"), "busy");
  // With "read" the locker does not share deletion, so Windows refuses to delete the file while it
  // is held.
  FileLock lock(Path(L"busy.dll"), L"read");
  ASSERT_TRUE(lock.held());
  EXPECT_FALSE(CFileOps::DoDelFile(Path(L"busy.dll")));
  lock.Release();
  EXPECT_EQ(ReadBytes(Path(L"busy.dll")), "busy");
}

TEST_F(FileOpsTest, DeleteFileByRenameRemovesTheFileAndALeftoverAside) {
  WriteBytes(Path(L"x.dll"), "new");
  // The leftover sits on the very name that the file would be moved to, so it must not get in the
  // way and must be gone afterwards too.
  WriteBytes(Path(L"x.dll.deletefile"), "old");
  CFileOps::DeleteFileByRename(Path(L"x.dll"));
  EXPECT_FALSE(Exists(Path(L"x.dll")));
  EXPECT_FALSE(Exists(Path(L"x.dll.deletefile")));
}

TEST_F(FileOpsTest, DeleteFileByRenameLeavesAFileHeldWithoutDeleteSharing) {
  WriteBytes(Path(L"x.dll"), "held");
  FileLock lock(Path(L"x.dll"), L"read");
  ASSERT_TRUE(lock.held());
  CFileOps::DeleteFileByRename(Path(L"x.dll"));
  lock.Release();
  EXPECT_EQ(ReadBytes(Path(L"x.dll")), "held");
  // The rename is refused as well, so no aside may appear.
  EXPECT_FALSE(Exists(Path(L"x.dll.deletefile")));
}

TEST_F(FileOpsTest, DeleteFileByRenameMovesAsideAFileHeldWithDeleteSharing) {
  WriteBytes(Path(L"x.dll"), "held");
  // Delete sharing lets others rename and delete the file while the locker still has it open.
  FileLock lock(Path(L"x.dll"), L"read-delete");
  ASSERT_TRUE(lock.held());
  CFileOps::DeleteFileByRename(Path(L"x.dll"));
  // The name is free at once, so the new file can be written while the old one is still open.
  EXPECT_FALSE(Exists(Path(L"x.dll")));
  // Windows finishes the deletion of an open file only when its last handle closes. Release()
  // waits for the locker to end, so the aside can be checked right after it.
  lock.Release();
  EXPECT_FALSE(Exists(Path(L"x.dll.deletefile")));
}

TEST_F(FileOpsTest, CopyRenameAndExistenceTests) {
  WriteBytes(Path(L"src.ini"), "content");
  WriteBytes(Path(L"dst.ini"), "old");
  // Unlike the rename below, a copy replaces an existing target.
  EXPECT_TRUE(CFileOps::DoFileCopy(Path(L"src.ini"), Path(L"dst.ini")));
  EXPECT_EQ(ReadBytes(Path(L"dst.ini")), "content");
  EXPECT_FALSE(CFileOps::DoFileCopy(Path(L"missing.ini"), Path(L"new.ini")));
  EXPECT_FALSE(Exists(Path(L"new.ini")));
  EXPECT_FALSE(CFileOps::DoFileCopy(L"", Path(L"new.ini")));
  EXPECT_FALSE(CFileOps::DoFileCopy(Path(L"src.ini"), L""));

  // A plain move: never over an existing file.
  EXPECT_FALSE(CFileOps::DoFileRename(Path(L"src.ini"), Path(L"dst.ini")));
  // The refused rename above must have left the source in place, or this one would have nothing to
  // move.
  EXPECT_TRUE(CFileOps::DoFileRename(Path(L"src.ini"), Path(L"moved.ini")));
  EXPECT_FALSE(Exists(Path(L"src.ini")));
  EXPECT_EQ(ReadBytes(Path(L"moved.ini")), "content");

  // The two tests do not overlap: DoFileExist is true for files only, DoPathExist for folders
  // only.
  EXPECT_TRUE(CFileOps::DoFileExist(Path(L"moved.ini")));
  EXPECT_FALSE(CFileOps::DoFileExist(m_folder));
  EXPECT_FALSE(CFileOps::DoFileExist(Path(L"src.ini")));
  EXPECT_TRUE(CFileOps::DoPathExist(m_folder));
  EXPECT_FALSE(CFileOps::DoPathExist(Path(L"moved.ini")));
  EXPECT_FALSE(CFileOps::DoPathExist(Path(L"nothing")));
}

// ---- folders ----------------------------------------------------------------------------------

TEST_F(FileOpsTest, DoCreatePathCreatesEveryLevelAndStopsAtAMissingDrive) {
  // Both separators are accepted in one path.
  EXPECT_TRUE(CFileOps::DoCreatePath(Path(L"a/b\\c")));
  EXPECT_TRUE(Exists(Path(L"a\\b\\c")));
  // A path that already exists is a success.
  EXPECT_TRUE(CFileOps::DoCreatePath(Path(L"a\\b\\c")));
  // Drive letters from Q on are not given to the test machine.
  const DWORD drives = GetLogicalDrives();
  for (wchar_t letter = L'Q'; letter <= L'Y'; ++letter) {
    // Bit 0 of the mask stands for A, so Q is bit 16. The first letter without a drive is tried;
    // if all are taken, nothing is checked here.
    if (drives & (1u << (letter - L'A'))) continue;
    EXPECT_FALSE(CFileOps::DoCreatePath(std::wstring(1, letter) + L":\\QOR\\Robot"));
    break;
  }
}

TEST_F(FileOpsTest, DoClearInstPathKeepsProjectAndPython) {
  for (const wchar_t* folder : {L"inst", L"inst\\Project", L"inst\\python", L"inst\\Studio", L"inst\\Studio\\bin"}) {
    MakeFolder(Path(folder));
  }
  WriteBytes(Path(L"inst\\Project\\p.pro"), "p");
  WriteBytes(Path(L"inst\\python\\python.exe"), "py");
  WriteBytes(Path(L"inst\\Studio\\bin\\s.exe"), "s");
  WriteBytes(Path(L"inst\\readme.txt"), "r");
  // Windows refuses to delete a read-only file, so the operation has to clear the attribute first.
  SetFileAttributesW(Path(L"inst\\readme.txt").c_str(), FILE_ATTRIBUTE_READONLY);

  EXPECT_TRUE(CFileOps::DoClearInstPath(Path(L"inst")));
  EXPECT_EQ(ReadBytes(Path(L"inst\\Project\\p.pro")), "p");
  EXPECT_EQ(ReadBytes(Path(L"inst\\python\\python.exe")), "py");
  EXPECT_FALSE(Exists(Path(L"inst\\Studio")));
  EXPECT_FALSE(Exists(Path(L"inst\\readme.txt")));
}

TEST_F(FileOpsTest, DoClearInstPathOfTheOldProductLineKeepsNothing) {
  // The folder name holds "KXRPA", which switches the keeping of Project and Python off. Only the
  // contents go: the emptied folder itself stays.
  for (const wchar_t* folder : {L"KXRPA10", L"KXRPA10\\Project", L"KXRPA10\\Python"}) MakeFolder(Path(folder));
  WriteBytes(Path(L"KXRPA10\\Project\\p.pro"), "p");
  EXPECT_TRUE(CFileOps::DoClearInstPath(Path(L"KXRPA10")));
  EXPECT_FALSE(Exists(Path(L"KXRPA10\\Project")));
  EXPECT_FALSE(Exists(Path(L"KXRPA10\\Python")));
  EXPECT_TRUE(Exists(Path(L"KXRPA10")));
}

// Clearing an install folder also reaches outside it, to two folders in the start menu shared by
// all users. This test therefore works on the real start menu of the machine it runs on.
TEST_F(FileOpsTest, DoClearInstPathRemovesTheStartMenuFoldersWhetherOrNotTheyExisted) {
  const std::wstring programs = CommonPrograms();
  ASSERT_FALSE(programs.empty());
  const std::wstring current = programs + L"\\QOR";
  const std::wstring old = programs + L"\\KX-RPA10";
  RemoveTree(old);
  MakeFolder(current);  // one there, one missing
  WriteBytes(current + L"\\QOR Studio.lnk", "link");
  MakeFolder(Path(L"inst"));

  EXPECT_TRUE(CFileOps::DoClearInstPath(Path(L"inst")));
  EXPECT_FALSE(Exists(current));
  EXPECT_FALSE(Exists(old));
  // Needed only when an expectation above failed; otherwise both are gone already.
  RemoveTree(current);
  RemoveTree(old);
}

TEST_F(FileOpsTest, DoClearInstPathOfAMissingFolderFails) { EXPECT_FALSE(CFileOps::DoClearInstPath(Path(L"missing"))); }

TEST_F(FileOpsTest, DoDelPathRemovesTheWholeFolder) {
  for (const wchar_t* folder : {L"Robot", L"Robot\\Project", L"Robot\\Python", L"Robot\\bin"}) MakeFolder(Path(folder));
  WriteBytes(Path(L"Robot\\Project\\p.pro"), "p");
  WriteBytes(Path(L"Robot\\bin\\r.exe"), "r");
  // No keep rule applies here: Project and Python go with the rest, and so does the folder itself.
  EXPECT_TRUE(CFileOps::DoDelPath(Path(L"Robot")));
  EXPECT_FALSE(Exists(Path(L"Robot")));
}

// A kept folder stays with everything in it, and so do the folders above it: Lib and site-packages
// survive as the way to zorvlib_xxx, while their other entries go.
TEST_F(FileOpsTest, DoDeletePythonPathKeepsZorvlibAtAnyDepth) {
  for (const wchar_t* folder :
       {L"Python", L"Python\\Lib", L"Python\\Lib\\site-packages", L"Python\\Lib\\site-packages\\zorvlib_xxx",
        L"Python\\Lib\\site-packages\\zorvlib_xxx\\sub", L"Python\\Lib\\encodings", L"Python\\DLLs",
        L"Python\\ZORVLIB_XXX"}) {
    MakeFolder(Path(folder));
  }
  WriteBytes(Path(L"Python\\python.exe"), "py");
  WriteBytes(Path(L"Python\\Lib\\os.py"), "os");
  WriteBytes(Path(L"Python\\Lib\\encodings\\utf_8.py"), "u");
  WriteBytes(Path(L"Python\\Lib\\site-packages\\six.py"), "six");
  WriteBytes(Path(L"Python\\Lib\\site-packages\\zorvlib_xxx\\a.py"), "a");
  WriteBytes(Path(L"Python\\Lib\\site-packages\\zorvlib_xxx\\sub\\b.py"), "b");
  WriteBytes(Path(L"Python\\DLLs\\x.pyd"), "x");

  EXPECT_TRUE(CFileOps::DoDeletePythonPath(Path(L"Python")));
  EXPECT_EQ(ReadBytes(Path(L"Python\\Lib\\site-packages\\zorvlib_xxx\\a.py")), "a");
  EXPECT_EQ(ReadBytes(Path(L"Python\\Lib\\site-packages\\zorvlib_xxx\\sub\\b.py")), "b");
  // Kept although it is empty, directly under the root and written in another case.
  EXPECT_TRUE(Exists(Path(L"Python\\ZORVLIB_XXX")));
  for (const wchar_t* gone : {L"Python\\python.exe", L"Python\\Lib\\os.py", L"Python\\Lib\\encodings",
                              L"Python\\Lib\\site-packages\\six.py", L"Python\\DLLs"}) {
    EXPECT_FALSE(Exists(Path(gone))) << testing::PrintToString(std::wstring(gone));
  }
}

TEST_F(FileOpsTest, DoDeletePythonPathWithoutAKeptFolderRemovesEverything) {
  MakeFolder(Path(L"Python"));
  MakeFolder(Path(L"Python\\Lib"));
  WriteBytes(Path(L"Python\\Lib\\os.py"), "os");
  EXPECT_TRUE(CFileOps::DoDeletePythonPath(Path(L"Python")));
  EXPECT_FALSE(Exists(Path(L"Python")));
  // The first call took the folder itself, so the second one finds it missing and fails.
  EXPECT_FALSE(CFileOps::DoDeletePythonPath(Path(L"Python")));
}

TEST_F(FileOpsTest, DoDeletePythonPathNeverFollowsAFolderLink) {
  MakeFolder(Path(L"outside"));
  WriteBytes(Path(L"outside\\keep.txt"), "keep");
  MakeFolder(Path(L"Python"));
  MakeFolder(Path(L"Python\\Lib"));
  if (!MakeUnixLink(Path(L"Python\\Lib\\linked"), Path(L"outside"))) {
    GTEST_SKIP() << "no folder link can be made here";
  }
  // Without the reparse attribute the link would look like a plain folder, and the test would
  // prove nothing.
  ASSERT_NE(Attributes(Path(L"Python\\Lib\\linked")) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  EXPECT_TRUE(CFileOps::DoDeletePythonPath(Path(L"Python")));
  EXPECT_EQ(ReadBytes(Path(L"outside\\keep.txt")), "keep");
  // The link itself may be gone or still there; only its target has to be untouched.
  if (Exists(Path(L"Python\\Lib\\linked"))) RemoveUnixLink(Path(L"Python\\Lib\\linked"));
}

TEST_F(FileOpsTest, DoDeletePythonPathLeavesAFileInUseAndItsFolders) {
  MakeFolder(Path(L"Python"));
  MakeFolder(Path(L"Python\\DLLs"));
  WriteBytes(Path(L"Python\\DLLs\\busy.pyd"), "busy");
  WriteBytes(Path(L"Python\\DLLs\\free.pyd"), "free");
  FileLock lock(Path(L"Python\\DLLs\\busy.pyd"), L"read");
  ASSERT_TRUE(lock.held());
  // Succeeds although a file stays behind: one busy file neither stops the walk nor fails it, so
  // the result does not promise an empty folder.
  EXPECT_TRUE(CFileOps::DoDeletePythonPath(Path(L"Python")));
  lock.Release();
  EXPECT_EQ(ReadBytes(Path(L"Python\\DLLs\\busy.pyd")), "busy");
  EXPECT_FALSE(Exists(Path(L"Python\\DLLs\\free.pyd")));
}

// ---- a stop request ------------------------------------------------------------------------------

// Each deletion on a worker asked to stop while it walks a tree of a thousand files: it gives up
// between two entries, says so and fails, and what it had not reached stays.
TEST_F(FileOpsTest, DeletionsGiveUpBetweenEntriesWhenTheirWorkerIsAskedToStop) {
  constexpr int kFolders = 20;
  constexpr int kFilesPerFolder = 50;
  const std::wstring tree = Path(L"inst\\Studio");
  for (const auto& d : kDeletions) {
    MakeFolder(Path(L"inst"));
    MakeFolder(tree);
    for (int folder = 0; folder < kFolders; ++folder) {
      const std::wstring sub = tree + L"\\d" + std::to_wstring(folder);
      MakeFolder(sub);
      for (int file = 0; file < kFilesPerFolder; ++file) WriteBytes(sub + L"\\f" + std::to_wstring(file), "f");
    }
    // Counts the entries directly in the tree, at first d0 to d19. The count drops below 20 only
    // once a subfolder is gone, which takes all 50 of its files first.
    const auto foldersLeft = [&] {
      std::vector<FolderEntry> entries;
      ListFolderW(tree, entries);
      return static_cast<int>(entries.size());
    };

    LogCapture log;
    StoppableStep step([&] { return d.deletion(Path(L"inst")); });
    ASSERT_TRUE(step.started());
    // Stopped once the walk has taken a first folder whole.
    ASSERT_TRUE(WaitUntil([&] { return foldersLeft() < kFolders; }, kWalkTimeoutMs)) << d.name;
    step.Stop();
    // The result is read only after the worker has ended.
    ASSERT_TRUE(step.EndsWithin(kStopEndsWithinMs)) << d.name;
    EXPECT_FALSE(step.result()) << d.name;
    EXPECT_TRUE(log.Has(std::string("WARN [CPubInst::") + d.name + "] stopped")) << d.name << "\n" << log.Dump();
    // Something must be left, or the deletion could have run to its end before the stop reached
    // it.
    EXPECT_GT(foldersLeft(), 0) << d.name;
    // Each deletion starts from a full tree under the same name.
    RemoveTree(Path(L"inst"));
  }
}

// ---- folders no deletion may take ------------------------------------------------------------

// Drive and share roots, also when a path only resolves to one: tried on the test drive D:, whose
// content a failing refusal would take, so nothing outside the test's own files is at risk.
TEST_F(FileOpsTest, DeletionsRefuseDriveAndShareRoots) {
  const std::wstring marker = L"D:\\qor-root-marker-" + std::to_wstring(GetCurrentProcessId());
  if (!IsDirectoryW(L"D:\\")) GTEST_SKIP() << "the prefix has no D: drive";
  WriteBytes(marker + L".txt", "m");
  MakeFolder(marker);
  MakeFolder(marker + L"\\Studio");
  for (const std::wstring& root :
       {std::wstring(L"D:\\"), std::wstring(L"D:/"), marker + L"\\..", marker + L"\\Studio\\..\\..\\",
        std::wstring(L"\\\\server\\share"), std::wstring(L"\\\\server\\share\\x\\.."), std::wstring(L"\\\\?\\D:\\")}) {
    for (const auto& d : kDeletions) {
      LogCapture log;
      EXPECT_FALSE(d.deletion(root)) << d.name << " " << WideToUtf8(root);
      EXPECT_TRUE(log.Has(std::string("ERROR [CPubInst::") + d.name +
                          "] refused, a drive root or system folder:" + WideToUtf8(root)))
          << log.Dump();
    }
    // The tree helper is also called directly, without the operations in front of it, and must
    // leave the root alone by itself.
    DeleteDirectoryTreeW(root);
    EXPECT_EQ(ReadBytes(marker + L".txt"), "m") << WideToUtf8(root);
    EXPECT_TRUE(Exists(marker + L"\\Studio")) << WideToUtf8(root);
  }
  RemoveTree(marker);
  DeleteFileW((marker + L".txt").c_str());
}

TEST_F(FileOpsTest, DeletionsRefuseTheWindowsFolder) {
  // Checked through the refusal alone: the operations return before they list anything.
  wchar_t windows[MAX_PATH] = {};
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  const std::wstring marker = std::wstring(windows) + L"\\win.ini";
  ASSERT_TRUE(Exists(marker));
  // The second path goes down into system32 and back up, so it names the same folder only once it
  // is resolved.
  for (const std::wstring& folder : {std::wstring(windows), std::wstring(windows) + L"\\system32\\..\\"}) {
    LogCapture log;
    EXPECT_FALSE(CFileOps::DoDeletePythonPath(folder));
    EXPECT_FALSE(CFileOps::DoClearInstPath(folder));
    EXPECT_TRUE(
        log.Has("ERROR [CPubInst::DoClearInstPath] refused, a drive root or system folder:" + WideToUtf8(folder)))
        << log.Dump();
  }
  EXPECT_TRUE(Exists(marker));
}

TEST_F(FileOpsTest, AFolderThatCannotBeListedIsLeftWhole) {
  const std::wstring programs = CommonPrograms();
  ASSERT_FALSE(programs.empty());
  // Put there to show that a failed DoClearInstPath does not go on to its start-menu step.
  MakeFolder(programs + L"\\QOR");
  for (const wchar_t* folder : {L"inst", L"inst\\Studio", L"Python", L"Python\\Lib"}) MakeFolder(Path(folder));
  WriteBytes(Path(L"inst\\readme.txt"), "r");
  WriteBytes(Path(L"Python\\python.exe"), "py");
  for (const wchar_t* folder : {L"inst", L"Python"}) {
    // Held by another handle without sharing: it exists, but its entries cannot be read.
    HANDLE held =
        CreateFileW(Path(folder).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // If this open failed, the folder would be free and the calls below would really empty it.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(CFileOps::DoClearInstPath(Path(folder))) << WideToUtf8(folder);
    EXPECT_FALSE(CFileOps::DoDeletePythonPath(Path(folder))) << WideToUtf8(folder);
    CloseHandle(held);
  }
  EXPECT_EQ(ReadBytes(Path(L"inst\\readme.txt")), "r");
  EXPECT_TRUE(Exists(Path(L"inst\\Studio")));
  EXPECT_EQ(ReadBytes(Path(L"Python\\python.exe")), "py");
  EXPECT_TRUE(Exists(Path(L"Python\\Lib")));
  // Nothing else happened either: the start-menu folder is still there.
  EXPECT_TRUE(Exists(programs + L"\\QOR"));
  RemoveTree(programs + L"\\QOR");
}

// ---- paths that are not absolute ---------------------------------------------------------------

// Run from inside the test folder: a relative or rooted path must touch neither it nor the root.
TEST_F(FileOpsTest, PathsThatAreNotAbsoluteAreRefusedWithoutTouchingAnything) {
  // The current directory belongs to the whole process, so it is saved here and put back before
  // the checks.
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(m_folder.c_str()));
  const std::wstring name = L"qor-fops-" + std::to_wstring(GetCurrentProcessId());
  MakeFolder(Path(name));
  WriteBytes(Path(name + L"\\f.txt"), "f");
  WriteBytes(Path(L"file.txt"), "f");
  // Starts with a backslash but names no drive, so Windows would resolve it against the root of
  // the current drive.
  const std::wstring rooted = L"\\" + name + L"-rooted";

  EXPECT_FALSE(CFileOps::DoDelPath(name));
  EXPECT_FALSE(CFileOps::DoClearInstPath(name));
  EXPECT_FALSE(CFileOps::DoDeletePythonPath(name));
  EXPECT_FALSE(CFileOps::DoDelFile(L"file.txt"));
  // Gives no result to check; the missing "file.txt.deletefile" below shows that nothing was
  // moved.
  CFileOps::DeleteFileByRename(L"file.txt");
  EXPECT_FALSE(CFileOps::DoCreatePath(rooted));
  EXPECT_FALSE(CFileOps::DoCreatePath(L"made"));
  EXPECT_FALSE(CFileOps::DoFileCopy(L"file.txt", L"copy.txt"));
  EXPECT_FALSE(CFileOps::DoFileRename(L"file.txt", L"moved.txt"));
  SetCurrentDirectoryW(previous);

  EXPECT_EQ(ReadBytes(Path(name + L"\\f.txt")), "f");
  EXPECT_EQ(ReadBytes(Path(L"file.txt")), "f");
  for (const wchar_t* absent : {L"made", L"copy.txt", L"moved.txt", L"file.txt.deletefile"}) {
    EXPECT_FALSE(Exists(Path(absent))) << testing::PrintToString(std::wstring(absent));
  }
  // The first two characters of the test folder are its drive, such as "C:", which turns the
  // rooted name into the full path where a wrongly made folder would be.
  EXPECT_FALSE(Exists(std::wstring(m_folder, 0, 2) + rooted));
}

}  // namespace
