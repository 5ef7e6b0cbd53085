// Tests of the ZIP reader calls against archives the build writes (bin\archives).
#include "zip/zip_reader.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "util/file_utils.h"
#include "util/string_utils.h"

namespace {

// Checks which item names are accepted and how their bytes are decoded, then unpacks prepared
// archives and compares return codes, descriptions and files on disk. The archive tests share one
// handle, m_zip, and a folder of their own. The usual order is to open the archive, set the base
// folder, read the item descriptions, unpack by index and close. A test that goes through several
// archives closes each one and clears the handle before opening the next, because the tear-down
// closes whatever handle is left.
const std::wstring kChinese = L"\u4e2d\u6587";

// No separator is inserted before "archives", so this relies on GetModuleFolderW ending its result
// with one.
std::wstring Archive(const wchar_t* name) { return GetModuleFolderW() + L"archives\\" + name; }

TEST(ItemNameTest, NamesThatStayInsideTheBaseFolder) {
  // The pairs mark the borders of the rule. Two dots inside a longer name are fine, but ".." as a
  // whole part is not, even where "sub/.." would first cancel out. A device name is refused in
  // either case, in a subfolder, with an extension or with a trailing space, while COM10 and
  // console.txt only begin like one.
  const struct {
    const wchar_t* name;
    bool safe;
  } cases[] = {
      {L"Studio/bin/QORStudio.exe", true},
      {L"Studio\\bin\\QORStudio.exe", true},
      {L"Empty/", true},
      {L"./a.txt", true},
      {L"a..b/c..txt", true},
      {L"console.txt", true},
      {L"COM10", true},
      {L"", false},
      {L"../evil.txt", false},
      {L"sub/../../evil.txt", false},
      {L"sub\\..\\x", false},
      {L"/evil.txt", false},
      {L"\\evil.txt", false},
      {L"\\\\server\\share\\evil.txt", false},
      {L"C:/evil.txt", false},
      {L"C:evil.txt", false},
      {L"good.txt:stream", false},
      {L"CON", false},
      {L"con.txt", false},
      {L"sub/NUL", false},
      {L"sub/nul.tar.gz", false},
      {L"COM1", false},
      {L"lpt9.log", false},
      {L"AUX ", false},
      {L"CONOUT$", false},
      {L"sub/.../evil.txt", false},
      {L". ./x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSafeItemName(c.name), c.safe) << testing::PrintToString(std::wstring(c.name));
}

TEST(ItemNameTest, DecodingByFlagAndContent) {
  const std::string utf8 = WideToUtf8(kChinese + L"/a.txt");
  EXPECT_EQ(DecodeItemName(utf8, 0x800), kChinese + L"/a.txt");
  // The same bytes without the flag still give the Chinese name, so valid UTF-8 is recognised by
  // its content.
  EXPECT_EQ(DecodeItemName(utf8, 0), kChinese + L"/a.txt");
  EXPECT_EQ(DecodeItemName("plain/a.txt", 0), L"plain/a.txt");
  // Bytes that are not UTF-8 are read in the OEM code page: one character each.
  EXPECT_EQ(DecodeItemName("\xD6\xD0.txt", 0), OemToWide("\xD6\xD0.txt"));
  // Two high bytes and the four characters of ".txt" make 6, a count that relies on a single-byte
  // OEM code page.
  EXPECT_EQ(DecodeItemName("\xD6\xD0.txt", 0).size(), 6u);
}

class ZipReaderTest : public TempFolderTest {
 protected:
  void TearDown() override {
    // The handle is still set when a test leaves its archive open or a failed ASSERT cuts it
    // short.
    if (m_zip != nullptr) CloseZip(m_zip);
    TempFolderTest::TearDown();
  }
  // Opens an archive of bin\archives with the base folder "out" of the test's folder.
  void Open(const wchar_t* name) {
    // This overwrites m_zip without closing it, so an earlier archive must be closed first. A
    // failed ASSERT here returns from Open alone; the calling test is marked failed but goes on.
    m_zip = OpenZip(Archive(name).c_str(), nullptr, ZIP_FILENAME);
    ASSERT_NE(m_zip, nullptr) << WideToUtf8(name);
    ASSERT_EQ(SetUnzipBaseDir(m_zip, Path(L"out\\").c_str()), ZR_OK);
  }
  std::vector<ZIPENTRY> Items() {
    // Index -1 describes the archive itself, and its index field then holds the number of items.
    // For tree.zip that is 9, so the loop reads items 0 to 8 and items[i] describes item i.
    ZIPENTRY archive;
    EXPECT_EQ(GetZipItem(m_zip, -1, &archive), ZR_OK);
    std::vector<ZIPENTRY> items(static_cast<size_t>(archive.index));
    for (int i = 0; i < archive.index; ++i) EXPECT_EQ(GetZipItem(m_zip, i, &items[static_cast<size_t>(i)]), ZR_OK);
    return items;
  }
  HZIP m_zip = nullptr;
};

TEST_F(ZipReaderTest, UnpacksATreeWithItsFoldersNamesAndTimes) {
  Open(L"tree.zip");
  const std::vector<ZIPENTRY> items = Items();
  ASSERT_EQ(items.size(), 9u);
  // Folder items go through the same call as files, each under its own stored name.
  for (const ZIPENTRY& entry : items) {
    EXPECT_EQ(UnzipItem(m_zip, entry.index, entry.name, 0, ZIP_FILENAME), ZR_OK) << WideToUtf8(entry.name);
  }
  EXPECT_EQ(items[0].attr & FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(items[1].attr & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(items[1].unc_size, 10000);
  EXPECT_LT(items[1].comp_size, items[1].unc_size);
  EXPECT_EQ(items[2].comp_size, items[2].unc_size);  // stored

  EXPECT_EQ(ReadBytes(Path(L"out\\Studio\\bin\\QORStudio.exe")).size(), 10000u);
  EXPECT_EQ(ReadBytes(Path(L"out\\Studio\\bin\\stored.dll")), "stored bytes");
  EXPECT_EQ(ReadBytes(Path(L"out\\Studio\\backslash.txt")), "backslash");
  EXPECT_TRUE(IsDirectoryW(Path(L"out\\Empty").c_str()));
  EXPECT_TRUE(FileExistsW(Path(L"out\\empty.txt")));
  EXPECT_EQ(ReadBytes(Path(L"out\\empty.txt")), "");
  // Both files are found in one folder, so the two items' names decode to the same Chinese text.
  EXPECT_EQ(ReadBytes(Path(L"out\\" + kChinese + L"\\flagged.txt")), "flagged");
  EXPECT_EQ(ReadBytes(Path(L"out\\" + kChinese + L"\\unflagged.txt")), "unflagged");
  EXPECT_EQ(ReadBytes(Path(L"out\\deep\\a\\b\\c\\d.txt")), "deep");

  // The item's time, 2026-03-04 05:06:08 local time, on the file as on the description.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW(Path(L"out\\Studio\\bin\\QORStudio.exe").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(CompareFileTime(&data.ftLastWriteTime, &items[1].mtime), 0);
  // File times are kept in UTC, so the time is turned into local time before it is split into
  // fields.
  FILETIME local{};
  SYSTEMTIME written{};
  FileTimeToLocalFileTime(&data.ftLastWriteTime, &local);
  FileTimeToSystemTime(&local, &written);
  EXPECT_EQ(
      std::vector<int>({written.wYear, written.wMonth, written.wDay, written.wHour, written.wMinute, written.wSecond}),
      std::vector<int>({2026, 3, 4, 5, 6, 8}));
}

TEST_F(ZipReaderTest, ReplacesAnExistingReadOnlyFile) {
  Open(L"tree.zip");
  MakeFolder(Path(L"out"));
  // The old file has content and the item has none, so a file left unreplaced would show in the
  // final comparison. Its read-only attribute would make a plain open for writing fail.
  WriteBytes(Path(L"out\\empty.txt"), "old content");
  SetFileAttributesW(Path(L"out\\empty.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(UnzipItem(m_zip, 5, L"empty.txt", 0, ZIP_FILENAME), ZR_OK);
  EXPECT_EQ(ReadBytes(Path(L"out\\empty.txt")), "");
}

TEST_F(ZipReaderTest, HostileNamesWriteNothing) {
  const wchar_t* kinds[] = {L"parent", L"nested_parent", L"rooted", L"rooted_backslash", L"drive",
                            L"unc",    L"stream",        L"device", L"device_extension", L"dots"};
  // Only "base" is created. A name that climbs one level out of base\out would therefore find an
  // existing folder to land in, and base\out itself must still be absent at the end.
  MakeFolder(Path(L"base"));
  for (const wchar_t* kind : kinds) {
    m_zip = OpenZip(Archive((L"hostile_" + std::wstring(kind) + L".zip").c_str()).c_str(), nullptr, ZIP_FILENAME);
    ASSERT_NE(m_zip, nullptr) << WideToUtf8(kind);
    ASSERT_EQ(SetUnzipBaseDir(m_zip, Path(L"base\\out").c_str()), ZR_OK);
    ZIPENTRY entry;
    ASSERT_EQ(GetZipItem(m_zip, 1, &entry), ZR_OK);
    EXPECT_EQ(UnzipItem(m_zip, 1, entry.name, 0, ZIP_FILENAME), ZR_UNSAFE) << WideToUtf8(kind);
    CloseZip(m_zip);
    // Cleared so that TearDown does not close the same handle again.
    m_zip = nullptr;
  }
  // Nothing appeared anywhere: not in the base folder, not beside it, not in the test's folder.
  EXPECT_FALSE(Exists(Path(L"base\\out")));
  // From base\out, "../evil.txt" leads here; one more level up leads to the test's folder, and a
  // rooted name to the root of the drive.
  EXPECT_FALSE(Exists(Path(L"base\\evil.txt")));
  EXPECT_FALSE(Exists(Path(L"evil.txt")));
  EXPECT_FALSE(Exists(L"C:\\evil.txt"));
}

// An item description holds 259 characters of a name: a longer one is described cut, and the item
// is written under no name, so the cut name cannot put it at another file's place.
TEST_F(ZipReaderTest, AnItemWhoseNameDoesNotFitIsDescribedCutAndNotWritten) {
  Open(L"long_name.zip");
  ZIPENTRY entry;
  EXPECT_EQ(GetZipItem(m_zip, 0, &entry), ZR_OK);
  // The description is filled in even though the call reports an error; the checks below read it.
  ASSERT_EQ(GetZipItem(m_zip, 1, &entry), ZR_LONGNAME);
  // The length is 5 + 100 + 1 + 100 + 1 + 60 + 4 = 271 characters, so a cut at 259 drops the last
  // 12: eight of the "c" and ".txt".
  const std::wstring stored =
      L"long/" + std::wstring(100, L'a') + L"/" + std::wstring(100, L'b') + L"/" + std::wstring(60, L'c') + L".txt";
  EXPECT_EQ(std::wstring(entry.name), stored.substr(0, kMaxItemNameChars));
  EXPECT_EQ(entry.unc_size, 4);
  // The cut name, the full name and an unrelated short one all fail, so the refusal depends on the
  // item and not on the name passed in. The cast gives the list one element type.
  for (const wchar_t* name : {static_cast<const wchar_t*>(entry.name), stored.c_str(), L"short.txt"}) {
    EXPECT_EQ(UnzipItem(m_zip, 1, name, 0, ZIP_FILENAME), ZR_LONGNAME) << WideToUtf8(name);
  }
  EXPECT_FALSE(Exists(Path(L"out\\long")));
  EXPECT_FALSE(Exists(Path(L"out\\short.txt")));
  // The item after the refused one can still be described and unpacked.
  EXPECT_EQ(GetZipItem(m_zip, 2, &entry), ZR_OK);
  EXPECT_EQ(UnzipItem(m_zip, 2, entry.name, 0, ZIP_FILENAME), ZR_OK);
  EXPECT_EQ(ReadBytes(Path(L"out\\after.txt")), "after");
}

TEST_F(ZipReaderTest, ADamagedItemFailsAndLeavesNoFile) {
  const struct {
    const wchar_t* archive;
    DWORD result;
  } cases[] = {{L"damaged.zip", ZR_CORRUPT}, {L"damaged_inflate.zip", ZR_FLATE}};
  for (const auto& c : cases) {
    Open(c.archive);
    EXPECT_EQ(UnzipItem(m_zip, 0, L"good.txt", 0, ZIP_FILENAME), ZR_OK);
    EXPECT_EQ(UnzipItem(m_zip, 1, L"QORStudio.exe", 0, ZIP_FILENAME), c.result) << WideToUtf8(c.archive);
    EXPECT_FALSE(Exists(Path(L"out\\QORStudio.exe"))) << WideToUtf8(c.archive);
    // The failure removes only the damaged item's file; the one unpacked before it stays.
    EXPECT_EQ(ReadBytes(Path(L"out\\good.txt")), "good");
    CloseZip(m_zip);
    m_zip = nullptr;
  }
}

TEST_F(ZipReaderTest, UnpacksLzmaItems) {
  // The dictionary of 4 GiB an item claims is not allocated: its 1.3 MB need no more than that.
  for (const wchar_t* archive : {L"lzma.zip", L"lzma_dictionary.zip"}) {
    Open(archive);
    const std::vector<ZIPENTRY> items = Items();
    ASSERT_EQ(items.size(), 4u);
    for (const ZIPENTRY& entry : items) {
      EXPECT_EQ(UnzipItem(m_zip, entry.index, entry.name, 0, ZIP_FILENAME), ZR_OK)
          << WideToUtf8(archive) << " " << WideToUtf8(entry.name);
    }
    // ZR_OK means the item's CRC held: the bytes are the ones packed.
    EXPECT_EQ(ReadBytes(Path(L"out\\big.bin")).size(), static_cast<size_t>(items[0].unc_size));
    // 1 << 20 is 1,048,576 bytes, so the item cannot pass through the buffer in one piece.
    EXPECT_GT(items[0].unc_size, 1 << 20);  // more than the reader's buffer
    EXPECT_EQ(ReadBytes(Path(L"out\\small.txt")), "small");
    EXPECT_EQ(ReadBytes(Path(L"out\\empty.txt")), "");
    EXPECT_EQ(ReadBytes(Path(L"out\\deflated.txt")), "deflated");
    CloseZip(m_zip);
    m_zip = nullptr;
  }
}

TEST_F(ZipReaderTest, ADamagedLzmaItemFailsAndLeavesNoFile) {
  const struct {
    const wchar_t* archive;
    // Any one of the listed codes is accepted.
    std::vector<DWORD> results;
  } cases[] = {
      {L"lzma_crc.zip", {ZR_CORRUPT}},
      {L"lzma_header.zip", {ZR_FLATE}},
      // Changed bytes in the stream: the decoder refuses them, or they decode to other bytes.
      {L"lzma_damaged.zip", {ZR_FLATE, ZR_CORRUPT}},
  };
  for (const auto& c : cases) {
    Open(c.archive);
    const DWORD result = UnzipItem(m_zip, 0, L"big.bin", 0, ZIP_FILENAME);
    EXPECT_NE(std::find(c.results.begin(), c.results.end(), result), c.results.end())
        << WideToUtf8(c.archive) << ": " << result;
    EXPECT_FALSE(Exists(Path(L"out\\big.bin"))) << WideToUtf8(c.archive);
    // A failed decode must leave the handle usable for the next item.
    EXPECT_EQ(UnzipItem(m_zip, 1, L"small.txt", 0, ZIP_FILENAME), ZR_OK) << WideToUtf8(c.archive);
    CloseZip(m_zip);
    m_zip = nullptr;
  }
}

TEST_F(ZipReaderTest, ArchivesThatCannotBeReadDoNotOpen) {
  EXPECT_EQ(OpenZip(Archive(L"truncated.zip").c_str(), nullptr, ZIP_FILENAME), nullptr);
  EXPECT_EQ(OpenZip(Archive(L"not_an_archive.zip").c_str(), nullptr, ZIP_FILENAME), nullptr);
  EXPECT_EQ(OpenZip(Archive(L"missing.zip").c_str(), nullptr, ZIP_FILENAME), nullptr);
  EXPECT_EQ(OpenZip(nullptr, nullptr, ZIP_FILENAME), nullptr);
  // This archive opens in other tests, so here it is the last argument that is refused.
  EXPECT_EQ(OpenZip(Archive(L"tree.zip").c_str(), nullptr, 1), nullptr);
  EXPECT_EQ(CloseZip(nullptr), ZR_ARGS);
}

TEST_F(ZipReaderTest, ItemsOutOfRangeAreNotFound) {
  Open(L"tree.zip");
  ZIPENTRY entry;
  // Items run from 0 to 8, so 9 is the first index past the end. Below zero, -1 means the archive,
  // which makes -2 the first invalid one.
  EXPECT_EQ(GetZipItem(m_zip, 9, &entry), ZR_NOTFOUND);
  EXPECT_EQ(GetZipItem(m_zip, -2, &entry), ZR_NOTFOUND);
  EXPECT_EQ(UnzipItem(m_zip, 9, L"x.txt", 0, ZIP_FILENAME), ZR_NOTFOUND);
  // The item exists, but the last argument is not ZIP_FILENAME, so the result is ZR_ARGS and not
  // ZR_NOTFOUND.
  EXPECT_EQ(UnzipItem(m_zip, 1, L"x.txt", 0, 1), ZR_ARGS);
}

TEST_F(ZipReaderTest, ReadsAZip64Archive) {
  Open(L"zip64.zip");
  ZIPENTRY archive;
  ASSERT_EQ(GetZipItem(m_zip, -1, &archive), ZR_OK);
  // The classic end record of a ZIP file counts items in 16 bits, at most 65535. A count cut to 16
  // bits would read 65541 - 65536 = 5, so the full number has to come from the ZIP64 record.
  ASSERT_EQ(archive.index, 65541);
  ZIPENTRY last;
  ASSERT_EQ(GetZipItem(m_zip, 65540, &last), ZR_OK);
  EXPECT_STREQ(last.name, L"z/last.txt");
  EXPECT_EQ(UnzipItem(m_zip, 65540, last.name, 0, ZIP_FILENAME), ZR_OK);
  EXPECT_EQ(ReadBytes(Path(L"out\\z\\last.txt")), "last item");
}

}  // namespace
