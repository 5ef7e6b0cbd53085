// A folder of its own under the temporary folder for each test, and plain file helpers that do not
// go through the code under test.
#include "temp_folder.h"

#include <vector>

namespace {

// Prepares and clears a private folder around each test, and reads, writes and deletes files
// directly through the Windows API. SetUp builds m_folder from the process id, suite and test
// name, and Path derives the tests' paths from it. RemoveTree serves both ends: it clears
// leftovers before the folder is created and empties it after the test.
bool IsDotEntry(const std::wstring& name) { return name == L"." || name == L".."; }

std::wstring Widen(const char* text) {
  std::wstring wide;
  // Going through unsigned char keeps bytes above 127 from being sign-extended: 0xE9 becomes
  // 0x00E9, not 0xFFE9.
  for (; *text != '\0'; ++text) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*text)));
  return wide;
}

}  // namespace

void TempFolderTest::SetUp() {
  wchar_t temp[MAX_PATH + 1] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  // GetTempPathW ends its result with a backslash, so none is added. Process 1234 gets a name like
  // qor-util-1234-Suite.Test.
  m_folder = std::wstring(temp) + L"qor-util-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             Widen(test->test_suite_name()) + L"." + Widen(test->name());
  // Process ids are reused, so an earlier run may have left a folder of this name, and
  // CreateDirectoryW would fail on it.
  RemoveTree(m_folder);
  ASSERT_TRUE(CreateDirectoryW(m_folder.c_str(), nullptr)) << GetLastError();
}

void TempFolderTest::TearDown() {
  RemoveTree(m_folder);
  EXPECT_FALSE(Exists(m_folder)) << "the test left something that cannot be removed";
}

std::wstring TempFolderTest::Path(const std::wstring& relative) const { return m_folder + L"\\" + relative; }

void WriteBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  // Closed before the checks, because a failing ASSERT returns at once and would leak the handle.
  // It leaves only this helper; the calling test goes on.
  CloseHandle(file);
  ASSERT_TRUE(ok);
  ASSERT_EQ(written, bytes.size());
}

std::string ReadBytes(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char block[4096];
  DWORD read = 0;
  while (ReadFile(file, block, sizeof block, &read, nullptr) && read > 0) bytes.append(block, read);
  CloseHandle(file);
  return bytes;
}

void MakeFolder(const std::wstring& path) { ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << GetLastError(); }

DWORD Attributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

bool Exists(const std::wstring& path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }

void RemoveTree(const std::wstring& path) {
  const DWORD attributes = Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // Must come before the recursion, which would otherwise empty the link's target.
  // RemoveDirectoryW takes folder links, DeleteFileW file links.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    if (!RemoveDirectoryW(path.c_str())) DeleteFileW(path.c_str());
    return;
  }
  // A read-only entry cannot be deleted. The folder test below still uses the attributes read
  // earlier.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(path.c_str());
    return;
  }
  // Names are collected first so that the search handle is closed before anything is deleted;
  // while open, it would keep the folder from going away.
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW entry{};
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (!IsDotEntry(entry.cFileName)) names.push_back(entry.cFileName);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  for (const std::wstring& name : names) RemoveTree(path + L"\\" + name);
  RemoveDirectoryW(path.c_str());
}
