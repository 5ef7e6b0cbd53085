// Tests of the path, existence, folder, listing and whole-file helpers, on the machine's file system.
#include "util/file_utils.h"

#include <windows.h>
#include <winioctl.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "util/string_utils.h"
#include "util/thread_stop.h"

namespace {

// The escapes keep both forms independent of the source encoding. The two characters take three
// bytes each, so the narrow form has size 6 and the wide one size 2.
const std::string kChineseUtf8 = "\xE5\xAE\x89\xE8\xA3\x85";  // 安装
const std::wstring kChineseWide = L"\u5B89\u88C5";

// The result carries no trailing backslash unless it is a drive root, so callers that join a name
// have to add one.
std::wstring CurrentFolder() {
  wchar_t buffer[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, buffer);
  return buffer;
}

// Changes the current folder for one test and puts the old one back.
class CurrentFolderScope {
 public:
  // The old folder is captured in the initializer, before the change. The setting belongs to the
  // whole process, not to this object.
  explicit CurrentFolderScope(const std::wstring& folder) : m_previous(CurrentFolder()) {
    EXPECT_TRUE(SetCurrentDirectoryW(folder.c_str()));
  }
  // A local scope object ends with the test body, before the fixture's teardown. That order
  // matters because Windows does not remove a folder that is a process's current one.
  ~CurrentFolderScope() { SetCurrentDirectoryW(m_previous.c_str()); }

 private:
  std::wstring m_previous;
};

// The first drive letter from Q on that the machine does not have.
std::wstring MissingDrive() {
  // Bit 0 of the mask stands for A, so Q is bit 16. If every letter from Q to Y is taken, the
  // result is empty and the caller has to check for that.
  const DWORD drives = GetLogicalDrives();
  for (wchar_t letter = L'Q'; letter <= L'Y'; ++letter) {
    if (!(drives & (1u << (letter - L'A')))) return std::wstring(1, letter) + L":";
  }
  return {};
}

// ---- directory links ------------------------------------------------------------------------

enum class LinkKind { kNone, kJunction, kUnixLink };

// The mount-point layout of a reparse buffer (the SDK keeps it in the driver headers).
struct MountPointReparseBuffer {
  DWORD reparseTag;
  WORD reparseDataLength;
  WORD reserved;
  // The four name fields count bytes, not characters. Offsets are measured from the start of
  // pathBuffer, and lengths leave out the terminators.
  WORD substituteNameOffset;
  WORD substituteNameLength;
  WORD printNameOffset;
  WORD printNameLength;
  // Only the first element is declared; the names run on past it, so the structure must lie in a
  // larger allocation.
  wchar_t pathBuffer[1];
};

// A junction is an empty folder with a mount-point record attached, so the folder is created first
// and removed again if a later step fails. The target must be an absolute path with a drive, as it
// goes into the record behind a fixed prefix.
bool MakeJunction(const std::wstring& link, const std::wstring& target) {
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  // Backup semantics are required to open a folder at all, and the reparse flag opens the folder
  // itself rather than anything it might lead to.
  HANDLE folder = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    // Nothing may stay behind under the link's name, because the caller tries another kind of link
    // there next.
    RemoveDirectoryW(link.c_str());
    return false;
  }
  const std::wstring substitute = L"\\??\\" + target;
  const auto substituteBytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  const auto printBytes = static_cast<WORD>(target.size() * sizeof(wchar_t));
  // The vector is zero-filled, which supplies both terminators and a substitute name offset of 0.
  // For the target "C:\\t" the names take 16 and 8 bytes, and the buffer is 20 + 16 + 8 + 4 = 48
  // bytes.
  std::vector<char> buffer(sizeof(MountPointReparseBuffer) + substituteBytes + printBytes + 2 * sizeof(wchar_t));
  auto* reparse = reinterpret_cast<MountPointReparseBuffer*>(buffer.data());
  reparse->reparseTag = IO_REPARSE_TAG_MOUNT_POINT;
  reparse->substituteNameLength = substituteBytes;
  // The print name starts after the substitute name and its terminator: with 16 bytes of
  // substitute name, at offset 18.
  reparse->printNameOffset = static_cast<WORD>(substituteBytes + sizeof(wchar_t));
  reparse->printNameLength = printBytes;
  auto* names = reinterpret_cast<char*>(reparse->pathBuffer);
  std::memcpy(names, substitute.c_str(), substituteBytes);
  std::memcpy(names + reparse->printNameOffset, target.c_str(), printBytes);
  // Four name-length fields, both names and their terminators.
  reparse->reparseDataLength = static_cast<WORD>(4 * sizeof(WORD) + substituteBytes + printBytes + 2 * sizeof(wchar_t));
  DWORD returned = 0;
  // The input size is the 8-byte header plus the data length. In the example that is 8 + 36 = 44
  // bytes, within the 48 allocated.
  const BOOL made =
      DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, reparse,
                      offsetof(MountPointReparseBuffer, substituteNameOffset) + reparse->reparseDataLength, nullptr, 0,
                      &returned, nullptr);
  // The handle shares nothing, so it has to be closed before the folder can be removed or used
  // through its link.
  CloseHandle(folder);
  if (!made) RemoveDirectoryW(link.c_str());
  return made != FALSE;
}

// A junction is preferred. The kind is returned because the link tests expect different results
// for a link that the Windows calls cannot remove.
LinkKind MakeDirectoryLink(const std::wstring& link, const std::wstring& target) {
  if (MakeJunction(link, target)) return LinkKind::kJunction;
  if (MakeUnixLink(link, target)) return LinkKind::kUnixLink;
  return LinkKind::kNone;
}

// ---- paths ------------------------------------------------------------------------------------

TEST(ModulePathTest, NamesTheRunningProgramAndItsFolder) {
  const std::wstring path = GetModulePathW();
  // The length check keeps the subtraction below from wrapping around. The expected ending,
  // backslash included, has 15 characters.
  ASSERT_GT(path.size(), 15u);
  EXPECT_EQ(_wcsicmp(path.substr(path.size() - 15).c_str(), L"\\util_tests.exe"), 0) << path;
  EXPECT_TRUE(FileExistsW(path));
  // Cutting 14 characters drops the file name and keeps the backslash, so the module folder is
  // expected to end in one.
  EXPECT_EQ(GetModuleFolderW(), path.substr(0, path.size() - 14));
}

// Both parts come from the resolved full path: slashes turn into backslashes, ".." is folded away,
// and a bare name gets the current folder. A path that ends in a separator has an empty file name.
TEST(PathPartsTest, FullPathFolderPartAndFileNamePart) {
  const std::wstring current = EnsureTrailingBackslashW(CurrentFolder().c_str());
  struct Case {
    const char* name;
    const wchar_t* path;
    std::wstring folder;
    std::wstring fileName;
  } cases[] = {
      {"file", L"C:\\dir\\file.txt", L"C:\\dir\\", L"file.txt"},
      {"forward slashes and trailing separator", L"C:/dir/sub/", L"C:\\dir\\sub\\", L""},
      {"dot dot", L"C:\\dir\\..\\x.txt", L"C:\\", L"x.txt"},
      {"drive root", L"C:\\", L"C:\\", L""},
      {"relative", L"name.ini", current, L"name.ini"},
      {"chinese", L"D:\\\u5B89\u88C5\\\u8BBE\u7F6E.ini", L"D:\\\u5B89\u88C5\\", L"\u8BBE\u7F6E.ini"},
      {"empty", L"", L"", L""},
      {"null", nullptr, L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetDirectoryPartW(c.path), c.folder) << c.name;
    EXPECT_EQ(GetFileNamePartW(c.path), c.fileName) << c.name;
    // A null path has no string to convert, so it is passed on as null to reach the function's own
    // null handling.
    const std::string utf8 = c.path != nullptr ? WideToUtf8(c.path) : std::string();
    EXPECT_EQ(GetFileNamePartUtf8(c.path != nullptr ? utf8.c_str() : nullptr), WideToUtf8(c.fileName)) << c.name;
  }
}

// The full path keeps a trailing separator but turns it into a backslash. Empty and null input
// both give an empty string rather than the current folder.
TEST(PathPartsTest, GetFullPathUtf8) {
  const std::string current = WideToUtf8(CurrentFolder());
  // The string has to outlive the table, whose row holds just a pointer into it.
  const std::string chinese = "C:\\" + kChineseUtf8 + "\\a.txt";
  struct Case {
    const char* name;
    const char* path;
    std::string expected;
  } cases[] = {
      {"dot dot", "C:\\a\\..\\b.txt", "C:\\b.txt"},
      {"forward slashes", "C:/a/b/", "C:\\a\\b\\"},
      {"relative", "x.txt", current + "\\x.txt"},
      {"chinese", chinese.c_str(), chinese},
      {"empty", "", ""},
      {"null", nullptr, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetFullPathUtf8(c.path), c.expected) << c.name;
}

// With 3003 characters the path does not fit, and the answer must be empty, not a cut-off path
// that could name some other file or folder.
TEST(PathPartsTest, PathsTooLongForTheBufferGiveEmpty) {
  const std::wstring longPath = L"C:\\" + std::wstring(3000, L'a');
  EXPECT_EQ(GetFullPathUtf8(WideToUtf8(longPath).c_str()), "");
  EXPECT_EQ(GetDirectoryPartW(longPath.c_str()), L"");
  EXPECT_EQ(GetFileNamePartW(longPath.c_str()), L"");
}

// Only the last character is looked at: "C:/a/" becomes "C:/a\\" with its inner slash kept. Empty
// input gives a lone backslash, which names a root, while null gives an empty string.
TEST(EnsureTrailingBackslashTest, EndsWithExactlyOneBackslash) {
  struct Case {
    const char* name;
    const char* path;
    const char* expected;
  } cases[] = {
      {"no separator", "C:\\a", "C:\\a\\"},
      {"backslash kept", "C:\\a\\", "C:\\a\\"},
      {"slash replaced", "C:/a/", "C:/a\\"},
      {"drive", "C:", "C:\\"},
      {"empty", "", "\\"},
      {"null", nullptr, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EnsureTrailingBackslashA(c.path), c.expected) << c.name;
    const std::wstring wide = c.path != nullptr ? AnsiToWide(c.path) : std::wstring();
    EXPECT_EQ(EnsureTrailingBackslashW(c.path != nullptr ? wide.c_str() : nullptr), AnsiToWide(c.expected)) << c.name;
  }
}

// ---- existence --------------------------------------------------------------------------------

class FileTest : public TempFolderTest {};

// A path counts as a file or as a folder or as neither. A trailing separator is accepted after a
// folder but makes a file's path match nothing. The wide and UTF-8 variants must agree on each
// row.
TEST_F(FileTest, FileExistsAndIsDirectoryTellFilesFromFolders) {
  const std::wstring file = Path(L"file.txt");
  const std::wstring folder = Path(kChineseWide);
  WriteBytes(file, "x");
  MakeFolder(folder);
  struct Case {
    const char* name;
    std::wstring path;
    bool isFile;
    bool isFolder;
  } cases[] = {
      {"file", file, true, false},
      {"file with a trailing separator", file + L"\\", false, false},
      {"folder", folder, false, true},
      {"folder with a backslash", folder + L"\\", false, true},
      {"folder with a slash", folder + L"/", false, true},
      {"drive root", L"C:\\", false, true},
      {"missing", Path(L"missing"), false, false},
      {"below a missing folder", Path(L"missing\\x"), false, false},
      {"below a file", file + L"\\x", false, false},
      {"empty", L"", false, false},
  };
  for (const Case& c : cases) {
    const std::string utf8 = WideToUtf8(c.path);
    EXPECT_EQ(FileExistsW(c.path), c.isFile) << c.name;
    EXPECT_EQ(FileExistsW(c.path.c_str()), c.isFile) << c.name;
    EXPECT_EQ(FileExistsUtf8(utf8.c_str()), c.isFile) << c.name;
    EXPECT_EQ(IsDirectoryW(c.path.c_str()), c.isFolder) << c.name;
    EXPECT_EQ(IsDirectoryUtf8(utf8.c_str()), c.isFolder) << c.name;
  }
  // The cast selects the pointer overload; the other one takes a std::wstring, which cannot be
  // built from null.
  EXPECT_FALSE(FileExistsW(static_cast<const wchar_t*>(nullptr)));
  EXPECT_FALSE(FileExistsUtf8(nullptr));
  EXPECT_FALSE(IsDirectoryW(nullptr));
  EXPECT_FALSE(IsDirectoryUtf8(nullptr));
}

TEST_F(FileTest, IsDirectorySeesAFolderThatIsOpenWithoutSharing) {
  const std::wstring folder = Path(L"held");
  MakeFolder(folder);
  // Share mode 0 makes other attempts to open the folder for reading fail, so the check has to
  // work without such an open.
  HANDLE held =
      CreateFileW(folder.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(IsDirectoryW(folder.c_str()));
  CloseHandle(held);
}

// ---- folder creation --------------------------------------------------------------------------

TEST_F(FileTest, CreateDirectoryTreeCreatesEveryMissingLevel) {
  // The path mixes backslashes, a doubled slash and a trailing separator. Empty parts between
  // separators must not count as levels.
  EXPECT_TRUE(CreateDirectoryTree(Path(L"a\\b//c/" + kChineseWide + L"\\").c_str()));
  for (const wchar_t* level : {L"a", L"a\\b", L"a\\b\\c"}) {
    EXPECT_EQ(Attributes(Path(level)) & FILE_ATTRIBUTE_DIRECTORY, DWORD{FILE_ATTRIBUTE_DIRECTORY}) << level;
  }
  // The deepest folder can exist only if each level above it was made, and its name covers
  // characters outside ASCII.
  EXPECT_NE(Attributes(Path(L"a\\b\\c\\" + kChineseWide)), INVALID_FILE_ATTRIBUTES);
  // Existing levels, the whole path included, are passed over.
  EXPECT_TRUE(CreateDirectoryTree(Path(L"a\\b\\c").c_str()));
  // A bare root has no level to create and counts as success.
  EXPECT_TRUE(CreateDirectoryTree(L"C:\\"));
}

TEST_F(FileTest, CreateDirectoryTreeFailsWhereNoFolderCanBe) {
  const std::wstring drive = MissingDrive();
  // An empty result would turn the first row into a path on the current drive, where the creation
  // could succeed.
  ASSERT_FALSE(drive.empty());
  WriteBytes(Path(L"file.txt"), "x");
  struct Case {
    const char* name;
    std::wstring path;
  } cases[] = {
      {"missing drive", drive + L"\\qor\\setup"},
      {"below a file", Path(L"file.txt\\sub")},
      {"invalid name", Path(L"a<b\\c")},
      {"empty", L""},
  };
  for (const Case& c : cases) EXPECT_FALSE(CreateDirectoryTree(c.path.c_str())) << c.name;
  EXPECT_FALSE(CreateDirectoryTree(nullptr));
  // The file in the middle of the path must not have been replaced by a folder.
  EXPECT_FALSE(Exists(Path(L"file.txt\\sub")));
}

TEST_F(FileTest, CreateDirectoryTreeKeepsTheRootOfAPathWithoutDrive) {
  // The test's folder as a path rooted on the current drive: "\users\...\qor-util-...".
  ASSERT_EQ(m_folder[1], L':');
  // This makes the temp folder's drive the current one, which the rooted path depends on. It also
  // means that a path whose leading backslash got lost would create its folders inside m_folder.
  const CurrentFolderScope current(m_folder);
  EXPECT_TRUE(CreateDirectoryTree((m_folder.substr(2) + L"\\rooted\\x").c_str()));
  EXPECT_NE(Attributes(Path(L"rooted\\x")), INVALID_FILE_ATTRIBUTES);
  // A network path's server and share are not folders to create here.
  EXPECT_FALSE(CreateDirectoryTree(L"\\\\qor-no-such-server\\share\\dir"));
  // The current folder is still m_folder, so a network path wrongly taken as relative would have
  // left its parts here.
  EXPECT_FALSE(Exists(Path(L"qor-no-such-server")));
  EXPECT_FALSE(Exists(Path(L"share")));
  EXPECT_FALSE(Exists(Path(L"dir")));
}

// ---- deletion ---------------------------------------------------------------------------------

TEST_F(FileTest, DeleteFileUtf8ClearsReadOnly) {
  const std::wstring file = Path(kChineseWide + L".txt");
  WriteBytes(file, "x");
  // DeleteFileW refuses a read-only file, so success below shows that the attribute is cleared
  // first.
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_TRUE(DeleteFileUtf8(WideToUtf8(file).c_str()));
  EXPECT_FALSE(Exists(file));
  // A named file that is already gone is a failure here, unlike in DeleteFileIfExists, whereas an
  // empty or null name counts as nothing to do.
  EXPECT_FALSE(DeleteFileUtf8(WideToUtf8(file).c_str()));
  EXPECT_TRUE(DeleteFileUtf8(""));
  EXPECT_TRUE(DeleteFileUtf8(nullptr));
}

TEST_F(FileTest, DeleteFileIfExists) {
  const std::wstring file = Path(L"plain.txt");
  WriteBytes(file, "x");
  EXPECT_TRUE(DeleteFileIfExists(file));
  EXPECT_FALSE(Exists(file));
  // Deleting twice succeeds: what counts is that no such file is left.
  EXPECT_TRUE(DeleteFileIfExists(file));

  // Attributes are left alone, so a read-only file stays and the call says so.
  const std::wstring readOnly = Path(L"read-only.txt");
  WriteBytes(readOnly, "x");
  ASSERT_TRUE(SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(DeleteFileIfExists(readOnly));
  EXPECT_TRUE(Exists(readOnly));

  const std::wstring folder = Path(L"folder");
  MakeFolder(folder);
  // A folder is not a file, so the call reports success and leaves it in place. True therefore
  // does not mean that the path is free.
  EXPECT_TRUE(DeleteFileIfExists(folder));
  EXPECT_TRUE(Exists(folder));
}

// The tree holds read-only files, a hidden system folder, an empty folder and a read-only root,
// each of which could stop a plain recursive delete or be overlooked by it.
TEST_F(FileTest, DeleteDirectoryTreeRemovesReadOnlyFilesAndHiddenFolders) {
  const std::wstring tree = Path(kChineseWide);
  MakeFolder(tree);
  MakeFolder(tree + L"\\hidden");
  MakeFolder(tree + L"\\hidden\\empty");
  MakeFolder(tree + L"\\read-only folder");
  WriteBytes(tree + L"\\a.txt", "a");
  WriteBytes(tree + L"\\read-only.txt", "r");
  WriteBytes(tree + L"\\hidden\\system.dll", "s");
  WriteBytes(tree + L"\\read-only folder\\" + kChineseWide + L".txt", "c");
  // The attributes are set after all the content is written, because a read-only file could no
  // longer be opened for writing.
  ASSERT_TRUE(SetFileAttributesW((tree + L"\\read-only.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesW((tree + L"\\hidden\\system.dll").c_str(),
                                 FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesW((tree + L"\\hidden").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(SetFileAttributesW((tree + L"\\read-only folder").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesW(tree.c_str(), FILE_ATTRIBUTE_READONLY));

  EXPECT_TRUE(DeleteDirectoryTreeW(tree));
  EXPECT_FALSE(Exists(tree));
  // Deletion ends at the given folder; its parent stays.
  EXPECT_TRUE(Exists(m_folder));
}

TEST_F(FileTest, DeleteDirectoryTreeOnAWorkerAskedToStopGivesUpAndSaysSo) {
  const std::wstring tree = Path(L"tree");
  MakeFolder(tree);
  MakeFolder(tree + L"\\sub");
  WriteBytes(tree + L"\\sub\\a.txt", "a");
  // The flag is false from the start, which stands for a worker already asked to stop when the
  // deletion begins.
  std::atomic<bool> running{false};
  SetThreadRunFlag(&running);
  const bool done = DeleteDirectoryTreeW(tree);
  // The flag is detached before any check, since it is a local variable and a later deletion on
  // this thread would otherwise give up as well.
  SetThreadRunFlag(nullptr);
  EXPECT_FALSE(done);
  // Even the deepest file is intact, so the stop is noticed before the first deletion and not
  // after a part of the tree is gone.
  EXPECT_EQ(ReadBytes(tree + L"\\sub\\a.txt"), "a");
}

TEST_F(FileTest, DeleteDirectoryTreeTakesAFileOrAnEmptyFolderToo) {
  const std::wstring file = Path(L"single.txt");
  WriteBytes(file, "x");
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  // A single read-only file is accepted as the "tree" and is removed like one inside a folder.
  EXPECT_TRUE(DeleteDirectoryTreeUtf8(WideToUtf8(file).c_str()));
  EXPECT_FALSE(Exists(file));

  const std::wstring empty = Path(L"empty");
  MakeFolder(empty);
  EXPECT_TRUE(DeleteDirectoryTreeW(empty.c_str()));
  EXPECT_FALSE(Exists(empty));

  // Nothing to delete is no failure.
  EXPECT_TRUE(DeleteDirectoryTreeW(Path(L"missing")));
  EXPECT_TRUE(DeleteDirectoryTreeW(static_cast<const wchar_t*>(nullptr)));
  EXPECT_TRUE(DeleteDirectoryTreeW(L""));
  EXPECT_TRUE(DeleteDirectoryTreeUtf8(nullptr));
  EXPECT_TRUE(DeleteDirectoryTreeUtf8(""));
  EXPECT_TRUE(Exists(m_folder));
}

class DirectoryLinkTest : public TempFolderTest {
 protected:
  // The link sits inside the tree and leads to a sibling folder with files on two levels, so a
  // deletion that follows it would destroy data outside the tree. The target is made before the
  // link, and the base class goes first because Path depends on its folder.
  void SetUp() override {
    TempFolderTest::SetUp();
    m_outside = Path(L"outside");
    m_tree = Path(L"tree");
    m_link = m_tree + L"\\link";
    MakeFolder(m_outside);
    MakeFolder(m_outside + L"\\sub");
    WriteBytes(m_outside + L"\\keep.txt", "keep");
    WriteBytes(m_outside + L"\\sub\\deep.txt", "deep");
    MakeFolder(m_tree);
    WriteBytes(m_tree + L"\\a.txt", "a");
    m_kind = MakeDirectoryLink(m_link, m_outside);
    // Without a link the tests would pass without proving anything, so the setup fails instead.
    // The next two checks confirm that it is a real link and that it leads to the target.
    ASSERT_NE(m_kind, LinkKind::kNone) << "could make neither a junction nor a Unix link";
    ASSERT_NE(Attributes(m_link) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    ASSERT_EQ(ReadBytes(m_link + L"\\keep.txt"), "keep") << "the link does not lead to the outside folder";
  }
  // A Unix link is taken away here before the base class cleans up, because the Windows calls
  // cannot remove it. The existence check covers a setup that ended early.
  void TearDown() override {
    if (m_kind == LinkKind::kUnixLink && Exists(m_link)) {
      EXPECT_TRUE(RemoveUnixLink(m_link));
    }
    TempFolderTest::TearDown();
  }

  // Reading the file in the subfolder as well catches a deletion that went deeper through the link
  // while sparing the top level.
  void ExpectOutsideUntouched() {
    EXPECT_EQ(ReadBytes(m_outside + L"\\keep.txt"), "keep");
    EXPECT_EQ(ReadBytes(m_outside + L"\\sub\\deep.txt"), "deep");
  }

  // The link is gone where the system can remove one; Wine cannot remove a Unix link, which must
  // then still be there as a link rather than emptied.
  void ExpectLinkRemoved() {
    if (m_kind == LinkKind::kJunction) {
      EXPECT_FALSE(Exists(m_link));
    } else {
      EXPECT_NE(Attributes(m_link) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    }
  }

  std::wstring m_outside;
  std::wstring m_tree;
  std::wstring m_link;
  // The initial value lets the teardown run correctly when the setup fails before the link is
  // made.
  LinkKind m_kind = LinkKind::kNone;
};

TEST_F(DirectoryLinkTest, TreeDeletionRemovesALinkWithoutFollowingIt) {
  // The result is not checked, because it may depend on the kind of link: one that cannot be
  // removed also keeps its parent folder from going.
  DeleteDirectoryTreeW(m_tree);
  ExpectOutsideUntouched();
  EXPECT_FALSE(Exists(m_tree + L"\\a.txt"));
  ExpectLinkRemoved();
  if (m_kind == LinkKind::kJunction) {
    EXPECT_FALSE(Exists(m_tree));
  }
}

// Here the link itself is the path to delete. Just the link may go, so its neighbour a.txt has to
// survive along with the target's content.
TEST_F(DirectoryLinkTest, ALinkGivenAsTheTreeIsNotFollowed) {
  DeleteDirectoryTreeUtf8(WideToUtf8(m_link).c_str());
  ExpectOutsideUntouched();
  ExpectLinkRemoved();
  EXPECT_EQ(ReadBytes(m_tree + L"\\a.txt"), "a");
}

// ---- listing ----------------------------------------------------------------------------------

using Listing = std::map<std::string, bool>;

// Collects the lister's entries as full path and folder flag. The map sorts them, so comparisons
// do not depend on the order in which the file system returns them.
Listing ListAll(const std::string& folder, const char* pattern) {
  Listing entries;
  FolderListerPtr lister = FindFirstEntry(folder.c_str(), pattern);
  if (!lister) return entries;
  // The lister already stands on its first entry when it is returned, so the entry is read before
  // the first advance; a plain while loop would skip it.
  do {
    // The insertion fails for a path already in the map, which turns a repeated entry into a test
    // failure.
    EXPECT_TRUE(entries.emplace(FinderEntryPath(lister.get()), FinderIsDirectory(lister.get())).second)
        << "listed twice: " << FinderEntryPath(lister.get());
  } while (FinderNext(lister.get()));
  // Closing takes over ownership, so the pointer must not be used after this.
  CloseFinder(std::move(lister));
  return entries;
}

TEST_F(FileTest, FolderListerGivesEveryEntryOnceWithItsFullPath) {
  WriteBytes(Path(L"a.txt"), "a");
  WriteBytes(Path(kChineseWide + L".txt"), "c");
  WriteBytes(Path(L"b.log"), "b");
  MakeFolder(Path(L"sub"));
  // Forward slashes and a trailing separator in the folder still give backslash-joined full paths.
  std::string folder = WideToUtf8(m_folder);
  for (char& c : folder) c = c == '\\' ? '/' : c;
  const std::string base = WideToUtf8(m_folder) + "\\";
  EXPECT_EQ(ListAll(folder + "/", "*"), (Listing{{base + "a.txt", false},
                                                 {base + kChineseUtf8 + ".txt", false},
                                                 {base + "b.log", false},
                                                 {base + "sub", true}}));
  // The pattern filters by name, and the folder is given without a trailing separator this time,
  // which must not change the joined paths.
  EXPECT_EQ(ListAll(folder, "*.txt"), (Listing{{base + "a.txt", false}, {base + kChineseUtf8 + ".txt", false}}));
}

// A null lister covers a missing folder, a missing argument and a folder without matches alike. An
// empty folder counts too, so "." and ".." are not reported as entries. The other lister functions
// accept null.
TEST_F(FileTest, FolderListerIsNullWhenThereIsNothingToList) {
  MakeFolder(Path(L"empty"));
  const std::string folder = WideToUtf8(m_folder);
  EXPECT_EQ(FindFirstEntry((folder + "\\empty").c_str(), "*"), nullptr);
  EXPECT_EQ(FindFirstEntry((folder + "\\missing").c_str(), "*"), nullptr);
  EXPECT_EQ(FindFirstEntry(folder.c_str(), "*.none"), nullptr);
  EXPECT_EQ(FindFirstEntry(nullptr, "*"), nullptr);
  EXPECT_EQ(FindFirstEntry("", "*"), nullptr);
  EXPECT_EQ(FindFirstEntry(folder.c_str(), nullptr), nullptr);
  EXPECT_EQ(FindFirstEntry(folder.c_str(), ""), nullptr);
  EXPECT_FALSE(FinderIsDirectory(nullptr));
  EXPECT_EQ(FinderEntryPath(nullptr), "");
  EXPECT_FALSE(FinderNext(nullptr));
  CloseFinder(nullptr);
}

// If the full path came back empty and were still joined with a backslash and the pattern, the
// search would run on "\\*", the root of the current drive.
TEST_F(FileTest, FolderWithoutAFullPathIsNotListedAsTheDriveRoot) {
  const std::string overlong = "C:\\" + std::string(3000, 'a');
  EXPECT_EQ(FindFirstEntry(overlong.c_str(), "*"), nullptr);
}

// Unlike the lister, this function separates the two cases: an empty folder gives true with no
// entries, a folder that cannot be read gives false.
TEST_F(FileTest, ListFolderTellsNoEntriesFromAFolderThatCannotBeListed) {
  MakeFolder(Path(L"empty"));
  MakeFolder(Path(L"full"));
  WriteBytes(Path(L"full\\a.txt"), "a");
  MakeFolder(Path(L"full\\sub"));
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(ListFolderW(Path(L"full"), entries));
  ASSERT_EQ(entries.size(), 2u);
  for (const FolderEntry& entry : entries) {
    // Each path is the folder, one backslash and the entry's name, and the expected count of two
    // leaves out "." and "..".
    EXPECT_EQ(entry.path, Path(L"full\\") + entry.name);
    EXPECT_EQ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0, entry.name == L"sub");
  }
  EXPECT_TRUE(ListFolderW(Path(L"empty"), entries));
  EXPECT_TRUE(entries.empty());

  // The list is filled again so that the failing call below has old entries to clear.
  ASSERT_TRUE(ListFolderW(Path(L"full"), entries));
  EXPECT_FALSE(ListFolderW(Path(L"missing"), entries));
  EXPECT_TRUE(entries.empty());
  // A folder another handle holds without sharing exists, but its entries cannot be read.
  HANDLE held =
      CreateFileW(Path(L"full").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(ListFolderW(Path(L"full"), entries));
  CloseHandle(held);
}

// An empty result means that the folder must not be deleted. The paths are taken from the running
// system, so the test holds whatever the drive or the profile's name is.
TEST(ProtectedFoldersTest, TheSystemFoldersOfThisMachineAreNeverDeleted) {
  wchar_t windows[MAX_PATH] = {};
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  wchar_t system[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  wchar_t profile[MAX_PATH] = {};
  ASSERT_GT(GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH), 0u);
  // The first three characters are the drive root: "C:\\Windows" gives "C:\\".
  const std::wstring drive = std::wstring(windows).substr(0, 3);
  // The folder part keeps its trailing backslash, so the account names below can be appended
  // directly.
  const std::wstring users = GetDirectoryPartW(profile);
  // Spellings count as well as places: a trailing backslash does not hide the Windows folder, and
  // "Windows\\.." resolves to the drive root. The root of a network share is refused too.
  for (const std::wstring& refused :
       {std::wstring(windows), std::wstring(windows) + L"\\", std::wstring(system), drive, drive + L"Windows\\..",
        drive + L"Program Files", drive + L"Program Files (x86)", drive + L"ProgramData", users, std::wstring(profile),
        users + L"Public", users + L"Default", std::wstring(L"\\\\server\\share")}) {
    EXPECT_EQ(FolderPathForDeletion(refused), L"") << testing::PrintToString(refused);
  }
  // Folders below a protected one may go; the protection covers the listed folders themselves, not
  // everything under Program Files or the profile.
  for (const std::wstring& allowed : {drive + L"Program Files (x86)\\QOR", drive + L"Program Files\\QOR\\..\\QOR2",
                                      std::wstring(profile) + L"\\qor"}) {
    EXPECT_NE(FolderPathForDeletion(allowed), L"") << testing::PrintToString(allowed);
  }
  // The caller gets the resolved path, so what it deletes is the same path that was checked.
  EXPECT_EQ(FolderPathForDeletion(drive + L"Program Files\\QOR\\..\\QOR2"), drive + L"Program Files\\QOR2");
}

// ---- whole files ------------------------------------------------------------------------------

TEST_F(FileTest, ReadWholeFileGivesTheExactBytes) {
  const std::wstring file = Path(L"data.bin");
  // The explicit length keeps the zero byte and what follows; without it the string would end
  // after four bytes. The line break and 0x1A would be altered or taken as the end of the file if
  // it were read in text mode.
  const std::string bytes("a\r\nb\0c\x1A\xFF", 8);
  WriteBytes(file, bytes);
  std::string content;
  EXPECT_EQ(ReadWholeFile(file, content), bytes.size());
  EXPECT_EQ(content, bytes);
  EXPECT_EQ(ReadBytes(file), bytes);
}

// Old content has to be cleared on failure, so that a caller cannot take it for the file's.
TEST_F(FileTest, ReadWholeFileOfAMissingFileLeavesItEmpty) {
  const std::wstring file = Path(L"missing.task");
  std::string content = "stale";
  EXPECT_EQ(ReadWholeFile(file, content), 0u);
  EXPECT_EQ(content, "");
  // Reading a missing file creates it empty, a side effect that callers have to expect. It needs
  // an existing folder, as the next case shows.
  EXPECT_TRUE(Exists(file));
  EXPECT_EQ(ReadBytes(file), "");

  content = "stale";
  EXPECT_EQ(ReadWholeFile(Path(L"no folder\\x.task"), content), 0u);
  EXPECT_EQ(content, "");
  // A folder's path gives 0 as well, so a count of 0 does not tell an empty file from a failed
  // read.
  EXPECT_EQ(ReadWholeFile(m_folder, content), 0u);
}

TEST_F(FileTest, AppendToFileWritesTextLines) {
  const std::wstring file = Path(kChineseWide + L".log");
  // The count covers the bytes passed in, not those on disk: "one\\n" reports 4 while the file
  // gets 5, because text mode writes the line break as two bytes.
  EXPECT_EQ(AppendToFile(file, "one\n"), 4u);
  EXPECT_EQ(AppendToFile(file, kChineseUtf8 + "\n"), kChineseUtf8.size() + 1);
  // An empty text also returns 0, the same value as a failed write, so a caller cannot tell the
  // two apart by the count alone.
  EXPECT_EQ(AppendToFile(file, ""), 0u);
  EXPECT_EQ(ReadBytes(file), "one\r\n" + kChineseUtf8 + "\r\n");
}

TEST_F(FileTest, AppendToFileReportsAWriteThatDidNotHappen) {
  // A missing folder is not created on the way; the write just reports 0.
  EXPECT_EQ(AppendToFile(Path(L"no folder\\x.log"), "text"), 0u);
  EXPECT_FALSE(Exists(Path(L"no folder")));

  const std::wstring file = Path(L"held.log");
  WriteBytes(file, "old");
  // The open handle shares nothing, so the append cannot open the file and has to report that no
  // bytes were written.
  HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(AppendToFile(file, "text"), 0u);
  // The handle is released first, since it would block the read below just as it blocked the
  // append.
  CloseHandle(held);
  EXPECT_EQ(ReadBytes(file), "old");
}

}  // namespace
