// A folder of its own under the temporary folder for each test, and plain file helpers that do not
// go through the code under test.
#include "temp_folder.h"

#include "util/string_utils.h"

#include <vector>

namespace {

bool IsDotEntry(const std::wstring& name) { return name == L"." || name == L".."; }

std::wstring Widen(const char* text) {
  std::wstring wide;
  for (; *text != '\0'; ++text) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*text)));
  return wide;
}

}  // namespace

void TempFolderTest::SetUp() {
  wchar_t temp[MAX_PATH + 1] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  m_folder = std::wstring(temp) + L"qor-util-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             Widen(test->test_suite_name()) + L"." + Widen(test->name());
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
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    if (!RemoveDirectoryW(path.c_str())) DeleteFileW(path.c_str());
    return;
  }
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(path.c_str());
    return;
  }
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

namespace {

using WineUnixFileName = char*(CDECL*)(const wchar_t*);

// Wine's own export that names the Unix file behind a Windows path; null on Windows.
WineUnixFileName WineUnixFileNameFunction() {
  return reinterpret_cast<WineUnixFileName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

// Runs a host program under Wine and waits, at most ten seconds, until path exists (or no longer
// exists). Wine starts a Unix program given by a path on its Z: drive but hands back no process to
// wait on, so the wait is on a change notification of the folder the program changes.
bool RunHostProgram(std::wstring commandLine, const std::wstring& folder, const std::wstring& path, bool shouldExist) {
  constexpr DWORD kHostProgramTimeoutMs = 10000;
  HANDLE change =
      FindFirstChangeNotificationW(folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME);
  if (change == INVALID_HANDLE_VALUE) return false;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  bool done = false;
  if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
    // For a Unix program Wine gives no process handle and leaves the thread handle undefined (seen:
    // a stale value, whose closing closed another handle of the test), so only a real process's
    // handles are closed.
    if (started.hProcess != nullptr) {
      CloseHandle(started.hProcess);
      CloseHandle(started.hThread);
    }
    const ULONGLONG deadline = GetTickCount64() + kHostProgramTimeoutMs;
    while (!(done = (Exists(path) == shouldExist))) {
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline || WaitForSingleObject(change, static_cast<DWORD>(deadline - now)) != WAIT_OBJECT_0 ||
          !FindNextChangeNotification(change)) {
        break;
      }
    }
  }
  FindCloseChangeNotification(change);
  return done;
}

std::wstring Quoted(const std::string& text) { return L"\"" + AnsiToWide(text) + L"\""; }

}  // namespace

std::string UnixPath(const std::wstring& path) {
  const WineUnixFileName unixFileName = WineUnixFileNameFunction();
  if (unixFileName == nullptr) return {};
  char* name = unixFileName(path.c_str());
  if (name == nullptr) return {};
  std::string result(name);
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

bool MakeUnixLink(const std::wstring& link, const std::wstring& target) {
  const std::string unixLink = UnixPath(link);
  const std::string unixTarget = UnixPath(target);
  if (unixLink.empty() || unixTarget.empty() || !Exists(L"Z:\\bin\\ln")) return false;
  const std::wstring folder = link.substr(0, link.find_last_of(L'\\'));
  return RunHostProgram(L"Z:\\bin\\ln -s " + Quoted(unixTarget) + L" " + Quoted(unixLink), folder, link, true);
}

// Wine cannot remove a Unix link through the Windows API (a removal is refused as for the folder
// it leads to), so the host removes it.
bool RemoveUnixLink(const std::wstring& link) {
  const std::string unixLink = UnixPath(link);
  if (unixLink.empty()) return false;
  const std::wstring folder = link.substr(0, link.find_last_of(L'\\'));
  return RunHostProgram(L"Z:\\bin\\rm -f " + Quoted(unixLink), folder, link, false);
}

bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  while (!done()) {
    if (GetTickCount64() >= end) return false;
    Sleep(50);
  }
  return true;
}

CurrentFolder::CurrentFolder(const std::wstring& folder) {
  GetCurrentDirectoryW(MAX_PATH, m_previous);
  EXPECT_TRUE(SetCurrentDirectoryW(folder.c_str()));
}

CurrentFolder::~CurrentFolder() { SetCurrentDirectoryW(m_previous); }
