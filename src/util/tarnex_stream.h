// Byte streams over Windows file handles: the interface, its shared implementations, a stream over
// a borrowed handle and a stream over a file it opens itself.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace Velmora {

// Where Seek measures its distance from; the values are the system's FILE_BEGIN, FILE_CURRENT and
// FILE_END.
enum class SeekOrigin : DWORD { kBegin = FILE_BEGIN, kCurrent = FILE_CURRENT, kEnd = FILE_END };

// A byte stream. Positions and sizes are signed 64-bit; -1 reports failure. Operations never throw.
// The order of the virtual functions is part of the interface: do not reorder or insert.
class ITarnexStream {
 public:
  ITarnexStream() = default;
  ITarnexStream(const ITarnexStream&) = delete;
  ITarnexStream& operator=(const ITarnexStream&) = delete;

  // The current position, or -1.
  virtual int64_t Tell() = 0;
  // Moves to position from the beginning; the new position, or -1.
  virtual int64_t SeekTo(int64_t position) = 0;
  // The size, keeping the position; -1 on failure.
  virtual int64_t GetSize() = 0;
  // Makes size the end of the stream and leaves the position at 0; whether the end was set.
  virtual bool SetSize(int64_t size) = 0;
  // Reads up to count bytes; the number read, or -1 at the end (which sets IsEof) or on failure.
  // A count of 0 reads nothing and gives 0.
  virtual int64_t Read(void* buffer, uint32_t count) = 0;
  // Writes count bytes; the number written, or -1. A count of 0 gives 0.
  virtual int64_t Write(const void* buffer, uint32_t count) = 0;
  // Moves by distance from origin; the new position, or -1.
  virtual int64_t Seek(int64_t distance, SeekOrigin origin) = 0;
  // Copies count bytes from source's position into this stream; a count of 0 copies the whole
  // source from its beginning. The number copied; 0 for an empty source; -1 for a null source, a
  // negative count or any short read or write.
  virtual int64_t CopyFrom(ITarnexStream* source, int64_t count) = 0;
  // A yes/no query the stream family reserves; every stream here answers false.
  virtual bool QueryFlag() = 0;
  // Whether a Read met the end of the stream since the last Write, Seek or SetSize.
  virtual bool IsEof() = 0;
  // Deletes this heap-allocated stream.
  virtual void Release() = 0;
  virtual ~ITarnexStream() = default;
};

// The operations that need only other operations of the interface.
class CTarnexStreamImpl : public ITarnexStream {
 public:
  int64_t Tell() override;
  int64_t SeekTo(int64_t position) override;
  int64_t GetSize() override;
  // Streams without an end to move cannot be resized: false.
  bool SetSize(int64_t size) override;
  int64_t CopyFrom(ITarnexStream* source, int64_t count) override;
  bool QueryFlag() override;
  void Release() override;
};

// A stream over a file handle it borrows: the caller keeps the handle open for the stream's life
// and closes it afterwards.
class CTarnexHandleStream : public CTarnexStreamImpl {
 public:
  // Throws the C string "CHandleStream::CHandleStream: bad file handle" for a null or invalid handle.
  explicit CTarnexHandleStream(HANDLE handle);

  bool SetSize(int64_t size) override;
  int64_t Read(void* buffer, uint32_t count) override;
  int64_t Write(const void* buffer, uint32_t count) override;
  int64_t Seek(int64_t distance, SeekOrigin origin) override;
  bool IsEof() override;
  // The borrowed handle.
  virtual HANDLE GetHandle() const;

 private:
  bool m_bEof = false;
  HANDLE m_hFile;
};

// A stream over a file it opens by UTF-8 path for reading and writing, creating it when missing,
// and holds without sharing until it is destroyed.
class CTarnexFileStream : public CTarnexHandleStream {
 public:
  // Throws the C string "CHandleStream::CHandleStream: bad file handle" when the path is empty or
  // the file cannot be opened.
  explicit CTarnexFileStream(const std::string& path);
  ~CTarnexFileStream() override;
};

}  // namespace Velmora
