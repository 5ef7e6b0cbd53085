// The rolling log-file appender: shared appending from several processes, rolling by size.
#include "log/roll_file_appender.h"

#include <windows.h>

namespace {

constexpr DWORD kLogFileAccess = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kLogFileSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Appenders of all processes take this one-byte lock, far past any real end of file, around
// "move to the end, write": without it two processes can find the same end and the later write
// overwrites the earlier line (seen under Wine even with append-only access).
constexpr DWORD kAppendLockOffsetHigh = 0x7FFFFFFF;
constexpr DWORD kAppendLockOffsetLow = 0xFFFFFFFF;

// Holds the append lock of a log file for its lifetime.
class AppendLock {
 public:
  explicit AppendLock(HANDLE file) : m_file(file) {
    m_overlapped.Offset = kAppendLockOffsetLow;
    m_overlapped.OffsetHigh = kAppendLockOffsetHigh;
    m_locked = LockFileEx(m_file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &m_overlapped) != FALSE;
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

HANDLE OpenLogFile(const std::wstring& fileName) {
  return CreateFileW(fileName.c_str(), kLogFileAccess, kLogFileSharing, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

std::wstring BackupName(const std::wstring& fileName, int index) { return fileName + L"." + std::to_wstring(index); }

}  // namespace

RollFileAppender::RollFileAppender(const log4cplus::tstring& name, std::wstring fileName, int64_t maxSize, int backups)
    : m_fileName(std::move(fileName)), m_maxSize(maxSize), m_backups(backups), m_file(OpenLogFile(m_fileName)) {
  setName(name);
}

RollFileAppender::~RollFileAppender() { destructorImpl(); }

bool RollFileAppender::reopen() {
  ScopedKernelHandle reopened(OpenLogFile(m_fileName));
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
  // Renaming needs the file closed on our side; other processes keep their handles on the
  // renamed file and roll it themselves when they see its size.
  m_file.reset();
  if (m_backups > 0) {
    DeleteFileW(BackupName(m_fileName, m_backups).c_str());
    for (int i = m_backups - 1; i >= 1; --i) {
      MoveFileW(BackupName(m_fileName, i).c_str(), BackupName(m_fileName, i + 1).c_str());
    }
    MoveFileW(m_fileName.c_str(), BackupName(m_fileName, 1).c_str());
  } else {
    DeleteFileW(m_fileName.c_str());
  }
  m_file.reset(OpenLogFile(m_fileName));
}
