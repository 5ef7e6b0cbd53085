// The rolling log-file appender: shared appending from several processes, rolling by size.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "log/log4cplus_narrow.h"

#include "util/no_follow.h"
#include "util/scoped_handle.h"

// Name under which the model attaches this appender to its category.
inline constexpr char kRollFileAppenderName[] = "rollfileAppender";
// Rolling limits of the program's log files.
inline constexpr int64_t kLogFileMaxSize = 1048576;
inline constexpr int kLogFileBackups = 20;
// The longest a line waits for the append lock before it is written without it: a process that
// holds the lock (a standard user can lock the file of an elevated run) must not stop our threads.
inline constexpr DWORD kAppendLockWaitMs = 50;
// The one-byte lock every appender of a file takes around "move to the end, write", far past any
// real end of file (the place is shared with the other processes appending to the file).
inline constexpr DWORD kAppendLockOffsetHigh = 0x7FFFFFFF;
inline constexpr DWORD kAppendLockOffsetLow = 0xFFFFFFFF;

// Whether the appender may make the log file's missing folders.
enum class LogFolders { kMustExist, kMake };

// Why a log file is not open: the refusal of the file or of a folder on its way, and that path.
struct LogFileRefusal {
  NoFollowRefusal refusal = NoFollowRefusal::kNone;
  DWORD error = ERROR_SUCCESS;  // the system's error of a failed open
  std::wstring path;            // the file, or the folder that was refused
};

// Appends formatted lines to one file that other processes may append to at the same time: the
// file is opened for reading and writing with read, write and delete sharing, created when
// missing, and each line is one write at the current end of the file, made under a lock that
// every appender of the file takes (waiting at most kAppendLockWaitMs, then writing without it),
// so two processes never overwrite each other's lines. When the file has grown to maxSize bytes
// it is renamed to <file>.1 (older ones move up to <file>.<backups>, the oldest is dropped) and a
// new file is begun.
// The program runs elevated and its log folders may be writable by standard users, so no name is
// followed: the file and each backup must be a regular file with one link, and no folder on the
// way may be a link or junction (those folders are held against renaming while they are used).
// A refused name is neither written, renamed nor deleted.
class RollFileAppender : public log4cplus::Appender {
 public:
  RollFileAppender(const log4cplus::tstring& name, std::wstring fileName, int64_t maxSize = kLogFileMaxSize,
                   int backups = kLogFileBackups, LogFolders folders = LogFolders::kMustExist);
  ~RollFileAppender() override;

  // False when the file could not be opened or was refused; lines are then dropped.
  bool isOpen() const { return m_file.valid(); }
  // Why the last open failed (refusal kNone while the file is open).
  const LogFileRefusal& refusal() const { return m_refusal; }
  // Opens the file again; the old handle is closed only when the new open succeeded. Returns
  // whether a file is open afterwards.
  bool reopen();
  void close() override;

 protected:
  void append(const log4cplus::spi::InternalLoggingEvent& event) override;

 private:
  // Opens the file (making its folders when m_folders says so); an invalid handle and m_refusal
  // set when it cannot be had safely.
  ScopedKernelHandle OpenFile(LogFolders folders);
  void RollOver();

  std::wstring m_fileName;  // the full path
  int64_t m_maxSize;
  int m_backups;
  LogFolders m_folders;
  LogFileRefusal m_refusal;
  ScopedKernelHandle m_file;
};
