// Tests of the archive extraction: the rules as tables, the unpacking of the build's test archives.
#include "engine/archive_ops.h"

#include <windows.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "temp_folder.h"
#include "util/file_utils.h"
#include "util/scoped_handle.h"
#include "util/string_utils.h"
#include "zip/zip_reader.h"

namespace {

constexpr DWORD kWaitTimeoutMs = 20000;

std::wstring Archive(const wchar_t* name) { return GetModuleFolderW() + L"archives\\" + name; }

TEST(ArchiveRulesTest, PercentBeforeEachItem) {
  const struct {
    int index, count, percent;
  } cases[] = {{0, 200, 0}, {1, 200, 0}, {2, 200, 1}, {198, 200, 99}, {199, 200, 99},
               {0, 3, 0},   {1, 3, 33},  {2, 3, 66},  {5, 0, 0},      {1999999, 2000000, 99}};
  for (const auto& c : cases) EXPECT_EQ(UnzipPercent(c.index, c.count), c.percent) << c.index << "/" << c.count;
}

TEST(ArchiveRulesTest, AsideAndTargetPaths) {
  EXPECT_EQ(UnzipAsidePath(L"C:\\QOR\\Studio\\a.dll", 0x1A2B3C), L"C:\\QOR\\Studio\\a.dll_1a2b3c_bakfile");
  EXPECT_EQ(UnzipAsidePath(L"D:\\a.dll", 0), L"D:\\a.dll_0_bakfile");
  // "_ffffffff_bakfile" adds 17 characters: 242 + 17 is the longest path, 259 characters.
  EXPECT_EQ(UnzipAsidePath(L"C:\\" + std::wstring(239, L'x'), 0xFFFFFFFF).size(), 259u);
  EXPECT_EQ(UnzipAsidePath(L"C:\\" + std::wstring(240, L'x'), 0xFFFFFFFF), L"");
  EXPECT_EQ(UnzipTargetPath(L"C:\\QOR", L"Studio/bin/a.exe"), L"C:\\QOR\\Studio\\bin\\a.exe");
}

// The percentages the unpacking reported, in order.
void RecordPercent(int percent, void* context) { static_cast<std::vector<int>*>(context)->push_back(percent); }

class ArchiveOpsTest : public TempFolderTest {
 protected:
  void TearDown() override {
    for (ScopedKernelHandle& process : m_stubs) {
      TerminateProcess(process.get(), 1);
      WaitForSingleObject(process.get(), kWaitTimeoutMs);
    }
    if (m_library != nullptr) FreeLibrary(m_library);
    TempFolderTest::TearDown();
  }
  // Copies the stub program to path and starts it there; its process, or null.
  HANDLE StartStub(const std::wstring& path) {
    if (!CopyFileW((GetModuleFolderW() + L"stub_program.exe").c_str(), path.c_str(), FALSE)) return nullptr;
    std::wstring commandLine = L"\"" + path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
      return nullptr;
    }
    CloseHandle(info.hThread);
    m_stubs.emplace_back(info.hProcess);
    return info.hProcess;
  }
  std::vector<ScopedKernelHandle> m_stubs;
  HMODULE m_library = nullptr;
};

TEST_F(ArchiveOpsTest, DoUnZipUnpacksEveryItem) {
  ASSERT_TRUE(CArchiveOps::DoUnZip(Archive(L"tree.zip"), Path(L"out")));
  EXPECT_EQ(ReadBytes(Path(L"out\\Studio\\bin\\stored.dll")), "stored bytes");
  EXPECT_TRUE(IsDirectoryW(Path(L"out\\Empty").c_str()));
  EXPECT_EQ(ReadBytes(Path(L"out\\deep\\a\\b\\c\\d.txt")), "deep");
}

// The held data package is unpacked through its handle: another archive put at its name since is
// not what comes out. (Here the handle shares deletion, so the test can move the file away.)
// Deleting it through the handle removes it once the handle goes.
TEST_F(ArchiveOpsTest, TheHeldPackageIsUnpackedThroughItsHandle) {
  const std::wstring package = Path(L"RPASetupData.rbz");
  ASSERT_TRUE(CopyFileW(Archive(L"tree.zip").c_str(), package.c_str(), FALSE));
  ScopedKernelHandle held(CreateFileW(package.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held);
  ASSERT_TRUE(MoveFileW(package.c_str(), Path(L"moved.rbz").c_str()));
  ASSERT_TRUE(CopyFileW(Archive(L"items200.zip").c_str(), package.c_str(), FALSE));
  ASSERT_TRUE(CArchiveOps::DoUnZipHeldSetupData(held.get(), Path(L"out"), nullptr, nullptr));
  EXPECT_EQ(ReadBytes(Path(L"out\\Studio\\bin\\stored.dll")), "stored bytes");
  EXPECT_FALSE(Exists(Path(L"out\\f000.txt")));
  held.reset();

  // (Wine does not delete a file renamed while open when its handle goes: this one keeps its name.)
  held.reset(CreateFileW(package.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held);
  EXPECT_TRUE(CArchiveOps::DoDelHeldSetupData(held.get()));
  held.reset();
  EXPECT_FALSE(Exists(package));

  LogCapture log;
  EXPECT_FALSE(CArchiveOps::DoUnZipHeldSetupData(INVALID_HANDLE_VALUE, Path(L"out"), nullptr, nullptr));
  EXPECT_TRUE(log.Has("ERROR CPubInst DoUnZipFileSetupData OpenZip failed.")) << log.Dump();
}

TEST_F(ArchiveOpsTest, FailuresWriteTheirLines) {
  const struct {
    const char* name;
    std::wstring archive;
    bool setupData;
    std::string line;
  } cases[] = {
      {"missing", Archive(L"missing.zip"), false, "ERROR CPubInst DoUnZip IsFileExist, ZipFile not exist."},
      {"not an archive", Archive(L"not_an_archive.zip"), false, "ERROR CPubInst DoUnZip OpenZip failed."},
      {"truncated", Archive(L"truncated.zip"), false, "ERROR CPubInst DoUnZip OpenZip failed."},
      {"damaged", Archive(L"damaged.zip"), false, "ERROR unzipItem Error,QORStudio.exe,1792."},
      {"not inflatable", Archive(L"damaged_inflate.zip"), false, "ERROR unzipItem Error,QORStudio.exe,83886080."},
      {"missing package", Archive(L"missing.zip"), true,
       "ERROR CPubInst DoUnZipFileSetupData IsFileExist, ZipFile not exist."},
      {"package not an archive", Archive(L"not_an_archive.zip"), true,
       "ERROR CPubInst DoUnZipFileSetupData OpenZip failed."},
      {"damaged package", Archive(L"damaged.zip"), true,
       "ERROR DoUnZipFileSetupData UnzipItem failed," + WideToUtf8(Path(L"out\\QORStudio.exe")) + "."},
      {"package not inflatable", Archive(L"damaged_inflate.zip"), true,
       "ERROR DoUnZipFileSetupData UnzipItem failed," + WideToUtf8(Path(L"out\\QORStudio.exe")) + "."},
  };
  for (const auto& c : cases) {
    LogCapture log;
    const bool done = c.setupData ? CArchiveOps::DoUnZipFileSetupData(c.archive, Path(L"out"), nullptr, nullptr)
                                  : CArchiveOps::DoUnZip(c.archive, Path(L"out"));
    EXPECT_FALSE(done) << c.name;
    EXPECT_TRUE(log.Has(c.line)) << c.name << "\n" << log.Dump();
    // The damaged item is never left behind looking complete.
    EXPECT_FALSE(Exists(Path(L"out\\QORStudio.exe"))) << c.name;
  }
  EXPECT_FALSE(CArchiveOps::DoUnZip(L"", Path(L"out")));
  EXPECT_FALSE(CArchiveOps::DoUnZipFileSetupData(Archive(L"tree.zip"), L"", nullptr, nullptr));
}

TEST_F(ArchiveOpsTest, HostileArchivesFailAndWriteNothingOutside) {
  const wchar_t* kinds[] = {L"parent", L"nested_parent", L"rooted", L"rooted_backslash", L"drive",
                            L"unc",    L"stream",        L"device", L"device_extension", L"dots"};
  MakeFolder(Path(L"base"));
  WriteBytes(Path(L"base\\evil.txt"), "mine");  // what "..\evil.txt" would name: never touched
  for (const wchar_t* kind : kinds) {
    const std::wstring archive = Archive((L"hostile_" + std::wstring(kind) + L".zip").c_str());
    EXPECT_FALSE(CArchiveOps::DoUnZip(archive, Path(L"base\\out"))) << WideToUtf8(kind);
    EXPECT_FALSE(CArchiveOps::DoUnZipFileSetupData(archive, Path(L"base\\out"), nullptr, nullptr)) << WideToUtf8(kind);
    EXPECT_FALSE(Exists(Path(L"base\\out\\after.txt"))) << WideToUtf8(kind);
  }
  EXPECT_EQ(ReadBytes(Path(L"base\\evil.txt")), "mine");
  EXPECT_FALSE(Exists(Path(L"evil.txt")));
  EXPECT_FALSE(Exists(L"C:\\evil.txt"));
}

TEST_F(ArchiveOpsTest, ProgressOncePerWholePercentNeverZeroOrHundred) {
  std::vector<int> reported;
  ASSERT_TRUE(CArchiveOps::DoUnZipFileSetupData(Archive(L"items200.zip"), Path(L"out"), &RecordPercent, &reported));
  std::vector<int> expected;
  for (int percent = 1; percent <= 99; ++percent) expected.push_back(percent);
  EXPECT_EQ(reported, expected);
  EXPECT_EQ(ReadBytes(Path(L"out\\f199.txt")), "199");
}

TEST_F(ArchiveOpsTest, AProgramOfTheOldInstallationIsEndedAndReplaced) {
  const std::wstring program = Path(L"out\\Studio\\bin\\QORStudio.exe");
  ASSERT_TRUE(CreateDirectoryTree(Path(L"out\\Studio\\bin").c_str()));
  const HANDLE process = StartStub(program);
  ASSERT_NE(process, nullptr);
  // The running program's file cannot be written over.
  ASSERT_FALSE(DeleteFileW(program.c_str()));

  ASSERT_TRUE(CArchiveOps::DoUnZipFileSetupData(Archive(L"tree.zip"), Path(L"out"), nullptr, nullptr));
  EXPECT_EQ(WaitForSingleObject(process, kWaitTimeoutMs), WAIT_OBJECT_0);
  EXPECT_EQ(ReadBytes(program).size(), 10000u);
  EXPECT_EQ(ReadBytes(program).substr(0, 18), "QOR unpacking test");
}

// A damaged item is no file in use: the package fails without ending any program, not even one
// of the item's image name that runs elsewhere.
TEST_F(ArchiveOpsTest, ADamagedItemEndsNoProgramOfItsName) {
  ASSERT_TRUE(CreateDirectoryTree(Path(L"elsewhere").c_str()));
  const HANDLE process = StartStub(Path(L"elsewhere\\QORStudio.exe"));
  ASSERT_NE(process, nullptr);
  for (const wchar_t* archive : {L"damaged.zip", L"damaged_inflate.zip"}) {
    LogCapture log;
    EXPECT_FALSE(CArchiveOps::DoUnZipFileSetupData(Archive(archive), Path(L"out"), nullptr, nullptr));
    EXPECT_TRUE(log.Has("ERROR DoUnZipFileSetupData UnzipItem failed," + WideToUtf8(Path(L"out\\QORStudio.exe")) + "."))
        << log.Dump();
    for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("DoKillEXE"), std::string::npos) << line;
    EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << WideToUtf8(archive);
  }
}

// An item whose name does not fit an item description is not written under the cut name, which
// would be another file: the package fails at it, naming it, and the items after it stay out.
TEST_F(ArchiveOpsTest, AnItemWhoseNameIsTooLongFailsTheUnpacking) {
  // The item's name cut to 259 characters, as stored and as a path.
  const std::string stored = "long/" + std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(52, 'c');
  ASSERT_EQ(stored.size(), kMaxItemNameChars);
  const std::wstring cut =
      L"long\\" + std::wstring(100, L'a') + L"\\" + std::wstring(100, L'b') + L"\\" + std::wstring(52, L'c');
  const struct {
    const char* name;
    bool setupData;
    std::string line;
  } cases[] = {
      {"DoUnZip", false, "ERROR unzipItem Error," + stored + ",262144."},
      {"DoUnZipFileSetupData", true,
       "ERROR DoUnZipFileSetupData UnzipItem failed," + WideToUtf8(Path(L"out\\" + cut)) + "."},
  };
  for (const auto& c : cases) {
    LogCapture log;
    const bool done = c.setupData
                          ? CArchiveOps::DoUnZipFileSetupData(Archive(L"long_name.zip"), Path(L"out"), nullptr, nullptr)
                          : CArchiveOps::DoUnZip(Archive(L"long_name.zip"), Path(L"out"));
    EXPECT_FALSE(done) << c.name;
    EXPECT_TRUE(log.Has(c.line)) << c.name << "\n" << log.Dump();
    EXPECT_EQ(ReadBytes(Path(L"out\\before.txt")), "before") << c.name;
    EXPECT_FALSE(Exists(Path(L"out\\" + cut))) << c.name;
    EXPECT_FALSE(Exists(Path(L"out\\after.txt"))) << c.name;
    RemoveTree(Path(L"out"));
  }
}

TEST_F(ArchiveOpsTest, ALoadedLibraryIsMovedAsideAndDeletedAtReboot) {
  const std::wstring library = Path(L"out\\Studio\\bin\\stored.dll");
  ASSERT_TRUE(CreateDirectoryTree(Path(L"out\\Studio\\bin").c_str()));
  ASSERT_TRUE(CopyFileW((GetModuleFolderW() + L"com_server.dll").c_str(), library.c_str(), FALSE));
  m_library = LoadLibraryW(library.c_str());
  ASSERT_NE(m_library, nullptr);

  ASSERT_TRUE(CArchiveOps::DoUnZipFileSetupData(Archive(L"tree.zip"), Path(L"out"), nullptr, nullptr));
  EXPECT_EQ(ReadBytes(library), "stored bytes");
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(ListFolderW(Path(L"out\\Studio\\bin"), entries));
  std::wstring aside;
  for (const FolderEntry& entry : entries) {
    if (entry.name.rfind(L"stored.dll_", 0) == 0) aside = entry.path;
  }
  ASSERT_FALSE(aside.empty()) << "no aside file";
  EXPECT_EQ(aside.substr(aside.size() - 8), L"_bakfile");
  // The pending deletion, while the server that carries it out at the next start is still up.
  HKEY key = nullptr;
  ASSERT_EQ(
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &key),
      ERROR_SUCCESS);
  std::vector<wchar_t> pending(65536);
  DWORD size = static_cast<DWORD>(pending.size() * sizeof(wchar_t));
  const LONG read = RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr,
                                     reinterpret_cast<BYTE*>(pending.data()), &size);
  RegCloseKey(key);
  ASSERT_EQ(read, ERROR_SUCCESS);
  const std::wstring operations(pending.data(), size / sizeof(wchar_t));
  EXPECT_NE(operations.find(GetFileNamePartW(aside.c_str())), std::wstring::npos);
}

TEST_F(ArchiveOpsTest, AFileHeldWithoutDeleteSharingFailsTheUnpackAndStays) {
  // Neither deleted nor moved while its holder lives: the item cannot be written, and the package
  // fails instead of installing around it.
  const std::wstring library = Path(L"out\\Studio\\bin\\stored.dll");
  ASSERT_TRUE(CreateDirectoryTree(Path(L"out\\Studio\\bin").c_str()));
  WriteBytes(library, "old library");
  ScopedKernelHandle held(
      CreateFileW(library.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  LogCapture log;
  EXPECT_FALSE(CArchiveOps::DoUnZipFileSetupData(Archive(L"tree.zip"), Path(L"out"), nullptr, nullptr));
  EXPECT_TRUE(log.Has("ERROR DoUnZipFileSetupData UnzipItem failed," + WideToUtf8(library) + ".")) << log.Dump();
  held.reset();
  EXPECT_EQ(ReadBytes(library), "old library");
}

}  // namespace
