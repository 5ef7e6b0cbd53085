// Byte streams over Windows file handles: the interface, its shared implementations, a stream over
// a borrowed handle and a stream over a file it opens itself.
#include "util/tarnex_stream.h"

#include <algorithm>
#include <memory>
#include <new>

#include "util/string_utils.h"

namespace Velmora {

namespace {

// The block CopyFrom moves at a time: large enough for few calls, small enough for one buffer.
constexpr int64_t kCopyBlockSize = 61440;
// Thrown as a plain C string, so a handler must catch const char*; one for std::exception does not
// see it.
constexpr char kBadHandle[] = "CHandleStream::CHandleStream: bad file handle";

bool IsValidHandle(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

}  // namespace

// For a handle stream this goes through Seek, so asking for the position, or for the size through
// GetSize, also clears the end flag.
int64_t CTarnexStreamImpl::Tell() { return Seek(0, SeekOrigin::kCurrent); }

int64_t CTarnexStreamImpl::SeekTo(int64_t position) { return Seek(position, SeekOrigin::kBegin); }

int64_t CTarnexStreamImpl::GetSize() {
  const int64_t position = Tell();
  if (position < 0) return -1;
  const int64_t size = Seek(0, SeekOrigin::kEnd);
  Seek(position, SeekOrigin::kBegin);
  return size;
}

bool CTarnexStreamImpl::SetSize(int64_t) { return false; }

int64_t CTarnexStreamImpl::CopyFrom(ITarnexStream* source, int64_t count) {
  if (source == nullptr || count < 0) return -1;
  // The whole source is wanted: it is rewound first, and GetSize then puts it back at 0, where
  // reading starts.
  if (count == 0) {
    source->SeekTo(0);
    count = source->GetSize();
    if (count <= 0) return 0;
  }
  const std::unique_ptr<char[]> block(new (std::nothrow) char[kCopyBlockSize]);
  if (!block) return -1;
  for (int64_t left = count; left > 0;) {
    // A count of 150000 moves as blocks of 61440, 61440 and 27120 bytes.
    const auto length = static_cast<uint32_t>(std::min(left, kCopyBlockSize));
    // A short read ends the copy with -1, but blocks written before it stay in this stream.
    if (source->Read(block.get(), length) != length) return -1;
    if (Write(block.get(), length) != length) return -1;
    left -= length;
  }
  return count;
}

bool CTarnexStreamImpl::QueryFlag() { return false; }

void CTarnexStreamImpl::Release() {
  try {
    delete this;
  } catch (...) {
  }
}

CTarnexHandleStream::CTarnexHandleStream(HANDLE handle) : m_hFile(handle) {
  if (!IsValidHandle(handle)) throw kBadHandle;
}

bool CTarnexHandleStream::SetSize(int64_t size) {
  // SetEndOfFile cuts or extends the file at the current position, hence the move first. The final
  // return to 0 happens even when resizing fails.
  const bool moved = Seek(size, SeekOrigin::kBegin) >= 0;
  const bool set = moved && IsValidHandle(m_hFile) && SetEndOfFile(m_hFile);
  m_bEof = false;
  Seek(0, SeekOrigin::kBegin);
  return set;
}

int64_t CTarnexHandleStream::Read(void* buffer, uint32_t count) {
  if (!IsValidHandle(m_hFile) || buffer == nullptr) return -1;
  if (count == 0) return 0;
  DWORD read = 0;
  const BOOL ok = ReadFile(m_hFile, buffer, count, &read, nullptr);
  // Data wins over the end: reading 16 bytes from a 10-byte file gives 10 with the flag still
  // clear, and the next Read gives -1 and sets it.
  if (read > 0) return read;
  if (ok || GetLastError() == ERROR_HANDLE_EOF) m_bEof = true;
  return -1;
}

int64_t CTarnexHandleStream::Write(const void* buffer, uint32_t count) {
  m_bEof = false;
  if (!IsValidHandle(m_hFile) || buffer == nullptr) return -1;
  if (count == 0) return 0;
  DWORD written = 0;
  if (!WriteFile(m_hFile, buffer, count, &written, nullptr)) return -1;
  return written;
}

int64_t CTarnexHandleStream::Seek(int64_t distance, SeekOrigin origin) {
  m_bEof = false;
  if (!IsValidHandle(m_hFile)) return -1;
  LARGE_INTEGER move{};
  move.QuadPart = distance;
  LARGE_INTEGER position{};
  // The cast works because SeekOrigin holds the system's own values. Moving past the end succeeds;
  // moving before the beginning fails.
  if (!SetFilePointerEx(m_hFile, move, &position, static_cast<DWORD>(origin))) return -1;
  return position.QuadPart;
}

bool CTarnexHandleStream::IsEof() { return m_bEof; }

HANDLE CTarnexHandleStream::GetHandle() const { return m_hFile; }

namespace {

// Share mode 0 keeps others from opening the file meanwhile, and OPEN_ALWAYS keeps the content of
// an existing one.
HANDLE OpenExclusive(const std::string& path) {
  if (path.empty()) return INVALID_HANDLE_VALUE;
  return CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// If opening fails, the base constructor throws, so the destructor below never runs with an
// invalid handle.
CTarnexFileStream::CTarnexFileStream(const std::string& path) : CTarnexHandleStream(OpenExclusive(path)) {}

// The base only borrows its handle, so the close belongs here.
CTarnexFileStream::~CTarnexFileStream() { CloseHandle(GetHandle()); }

}  // namespace Velmora
