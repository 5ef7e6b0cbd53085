// The rolling log-file appender: shared appending from several processes, rolling by size.
#pragma once

#include <cstdint>
#include <string>

#include "log/log4cplus_narrow.h"

#include "util/scoped_handle.h"

// Name under which the model attaches this appender to its category.
inline constexpr char kRollFileAppenderName[] = "rollfileAppender";
// Rolling limits of the program's log files.
inline constexpr int64_t kLogFileMaxSize = 1048576;
inline constexpr int kLogFileBackups = 20;

// Appends formatted lines to one file that other processes may append to at the same time: the
// file is opened for reading and writing with read, write and delete sharing, created when
// missing, and each line is one write at the current end of the file, made under a lock that
// every appender of the file takes, so two processes never overwrite each other's lines. When the file has grown to
// maxSize bytes it is renamed to <file>.1 (older ones move up to <file>.<backups>, the oldest
// is dropped) and a new file is begun.
class RollFileAppender : public log4cplus::Appender {
 public:
  RollFileAppender(const log4cplus::tstring& name, std::wstring fileName, int64_t maxSize = kLogFileMaxSize,
                   int backups = kLogFileBackups);
  ~RollFileAppender() override;

  // False when the file could not be opened; lines are then dropped.
  bool isOpen() const { return m_file.valid(); }
  // Opens the file again; the old handle is closed only when the new open succeeded. Returns
  // whether a file is open afterwards.
  bool reopen();
  void close() override;

 protected:
  void append(const log4cplus::spi::InternalLoggingEvent& event) override;

 private:
  void RollOver();

  std::wstring m_fileName;
  int64_t m_maxSize;
  int m_backups;
  ScopedKernelHandle m_file;
};
