// The rolling log-file appender: shared appending from several processes, rolling by size.
#include "log/roll_file_appender.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "util/file_utils.h"
#include "util/path_rules.h"

namespace {

constexpr DWORD kLogFileAccess = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kLogFileSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A backup is renamed or deleted through a handle that reads no data, so the handles of the other
// appenders (which share everything) never stand in its way.
constexpr DWORD kRollAccess = DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// The folders on the way to the file are held without delete sharing while the appender opens,
// renames or deletes by name in them, so that none of them can be renamed away and replaced by a
// link in the meantime.
constexpr DWORD kHeldFolderAccess = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kHeldFolderSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
// A missing file is made with CREATE_NEW after OPEN_EXISTING found nothing, never with
// OPEN_ALWAYS: a dangling link is then refused instead of having its target created (Wine follows
// a Unix link even when asked not to). Another appender may make the file between the two calls;
// the next round opens it.
constexpr int kOpenRounds = 3;
// Pause between two tries of the append lock, well under kAppendLockWaitMs.
constexpr DWORD kAppendLockRetryMs = 5;

// Holds the append lock of a log file for its lifetime when it can be had within
// kAppendLockWaitMs; the line is written without it otherwise (as on a file system without locks).
class AppendLock {
 public:
  explicit AppendLock(HANDLE file) : m_file(file) {
    m_overlapped.Offset = kAppendLockOffsetLow;
    m_overlapped.OffsetHigh = kAppendLockOffsetHigh;
    const ULONGLONG deadline = GetTickCount64() + kAppendLockWaitMs;
    for (;;) {
      m_locked =
          LockFileEx(m_file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &m_overlapped) != FALSE;
      if (m_locked || GetLastError() != ERROR_LOCK_VIOLATION || GetTickCount64() >= deadline) break;
      Sleep(kAppendLockRetryMs);
    }
  }
  ~AppendLock() {
    if (m_locked) UnlockFileEx(m_file, 0, 1, 0, &m_overlapped);
  }
  AppendLock(const AppendLock&) = delete;
  AppendLock& operator=(const AppendLock&) = delete;

 private:
  HANDLE m_file;
  OVERLAPPED m_overlapped = {};
  bool m_locked = false;
};

LogFileRefusal Refusal(const NoFollowHandle& handle, const std::wstring& path) {
  return {handle.refusal, handle.error, path};
}

// Opens every folder between the volume root and the file (making missing ones when asked) without
// following links, and keeps the handles in held. False, with refusal naming the folder, when one
// cannot be had or is a link or junction.
bool HoldFolders(const std::wstring& file, LogFolders folders, std::vector<ScopedKernelHandle>& held,
                 LogFileRefusal& refusal) {
  const size_t last = file.rfind(L'\\');
  if (last == std::wstring::npos) {
    refusal = {NoFollowRefusal::kOpenFailed, ERROR_INVALID_NAME, file};
    return false;
  }
  for (size_t end = file.find(L'\\'); end != std::wstring::npos && end <= last; end = file.find(L'\\', end + 1)) {
    const std::wstring folder = file.substr(0, end);
    if (folder.empty() || folder.back() == L'\\' || IsVolumeRootW(folder)) continue;
    // An existing name, whatever it is, is judged by the open below.
    if (folders == LogFolders::kMake) CreateDirectoryW(folder.c_str(), nullptr);
    NoFollowHandle handle = OpenFolderNoFollow(folder, kHeldFolderAccess, kHeldFolderSharing);
    if (!handle.valid()) {
      refusal = Refusal(handle, folder);
      return false;
    }
    held.push_back(std::move(handle.handle));
  }
  return true;
}

// Opens the log file itself, creating it when missing, or why not.
NoFollowHandle OpenLogFileName(const std::wstring& fileName) {
  NoFollowHandle opened;
  for (int round = 0; round < kOpenRounds; ++round) {
    opened = OpenRegularFileNoFollow(fileName, kLogFileAccess, kLogFileSharing, OPEN_EXISTING);
    if (opened.refusal != NoFollowRefusal::kOpenFailed || opened.error != ERROR_FILE_NOT_FOUND) return opened;
    opened = OpenRegularFileNoFollow(fileName, kLogFileAccess, kLogFileSharing, CREATE_NEW);
    if (opened.refusal != NoFollowRefusal::kOpenFailed || opened.error != ERROR_FILE_EXISTS) return opened;
  }
  return opened;
}

// Deletes the name when it is a regular file of one link; anything else stays as it is.
void DeleteLogName(const std::wstring& path) {
  const NoFollowHandle name = OpenRegularFileNoFollow(path, kRollAccess, kLogFileSharing, OPEN_EXISTING);
  if (!name.valid()) return;
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  SetFileInformationByHandle(name.handle.get(), FileDispositionInfo, &disposition, sizeof disposition);
}

// The NT form of a full path, which the rename call takes on every Windows version (only newer ones
// convert a DOS path, and Wine reads a bare name against the current folder, not the file's).
std::wstring NtPath(const std::wstring& fullPath) {
  if (fullPath.rfind(L"\\\\?\\", 0) == 0 || fullPath.rfind(L"\\\\.\\", 0) == 0) {
    return L"\\??\\" + fullPath.substr(4);
  }
  if (fullPath.rfind(L"\\\\", 0) == 0) return L"\\??\\UNC\\" + fullPath.substr(2);
  return L"\\??\\" + fullPath;
}

// Renames the name, when it is a regular file of one link, to newPath (a full path in the same
// folder, whose folders are held); nothing there is replaced.
void RenameLogName(const std::wstring& path, const std::wstring& newPath) {
  const NoFollowHandle name = OpenRegularFileNoFollow(path, kRollAccess, kLogFileSharing, OPEN_EXISTING);
  if (!name.valid()) return;
  const std::wstring newName = NtPath(newPath);
  const size_t nameBytes = newName.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFO, FileName) + nameBytes + sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(rename->FileName, newName.c_str(), nameBytes);
  SetFileInformationByHandle(name.handle.get(), FileRenameInfo, rename, static_cast<DWORD>(buffer.size()));
}

std::wstring BackupName(const std::wstring& fileName, int index) { return fileName + L"." + std::to_wstring(index); }

}  // namespace

RollFileAppender::RollFileAppender(const log4cplus::tstring& name, std::wstring fileName, int64_t maxSize, int backups,
                                   LogFolders folders)
    : m_fileName(GetNormalizedPathW(fileName)), m_maxSize(maxSize), m_backups(backups), m_folders(folders) {
  if (m_fileName.empty()) m_fileName = std::move(fileName);
  setName(name);
  m_file = OpenFile(m_folders);
}

RollFileAppender::~RollFileAppender() { destructorImpl(); }

ScopedKernelHandle RollFileAppender::OpenFile(LogFolders folders) {
  std::vector<ScopedKernelHandle> held;
  if (!HoldFolders(m_fileName, folders, held, m_refusal)) return ScopedKernelHandle();
  NoFollowHandle opened = OpenLogFileName(m_fileName);
  m_refusal = Refusal(opened, m_fileName);
  return std::move(opened.handle);
}

bool RollFileAppender::reopen() {
  ScopedKernelHandle reopened = OpenFile(m_folders);
  if (reopened.valid()) m_file = std::move(reopened);
  return m_file.valid();
}

void RollFileAppender::close() {
  m_file.reset();
  closed = true;
}

void RollFileAppender::append(const log4cplus::spi::InternalLoggingEvent& event) {
  if (!m_file.valid()) return;
  const log4cplus::tstring& line = formatEvent(event);
  LARGE_INTEGER size = {};
  {
    AppendLock lock(m_file.get());
    const LARGE_INTEGER zero = {};
    SetFilePointerEx(m_file.get(), zero, &size, FILE_END);
    DWORD written = 0;
    if (WriteFile(m_file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
      size.QuadPart += written;
    }
  }
  if (m_maxSize > 0 && size.QuadPart >= m_maxSize) RollOver();
}

void RollFileAppender::RollOver() {
  // The file under the name is rolled, whichever file our handle holds: other processes keep their
  // handles on the renamed file and roll it themselves when they see its size.
  m_file.reset();
  std::vector<ScopedKernelHandle> held;
  if (!HoldFolders(m_fileName, LogFolders::kMustExist, held, m_refusal)) return;
  if (m_backups > 0) {
    DeleteLogName(BackupName(m_fileName, m_backups));
    for (int i = m_backups - 1; i >= 1; --i) {
      RenameLogName(BackupName(m_fileName, i), BackupName(m_fileName, i + 1));
    }
    RenameLogName(m_fileName, BackupName(m_fileName, 1));
  } else {
    DeleteLogName(m_fileName);
  }
  NoFollowHandle opened = OpenLogFileName(m_fileName);
  m_refusal = Refusal(opened, m_fileName);
  m_file = std::move(opened.handle);
}
