// Tests of the byte streams over files and handles.
#include "util/tarnex_stream.h"

#include <cstring>
#include <memory>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "temp_folder.h"
#include "util/string_utils.h"

using testing::ElementsAre;
using Velmora::CTarnexFileStream;
using Velmora::CTarnexHandleStream;
using Velmora::CTarnexStreamImpl;
using Velmora::ITarnexStream;
using Velmora::SeekOrigin;

namespace {

// Exercises the byte streams on real files in a temporary folder: position, size, the end-of-file
// flag, exclusive access, constructor failures and copying. A typical test opens a stream, works
// on it and then resets the pointer before reading the file back, because the stream shuts out
// other openers while it lives. Copies draw on an in-memory source that logs the size of each
// read, so block sizes can be checked along with the bytes. Constructors report failure by
// throwing text, which is compared with this constant.
constexpr char kBadHandle[] = "CHandleStream::CHandleStream: bad file handle";

// unique_ptr calls this instead of delete, so a stream made with new is given up through its own
// Release.
struct StreamReleaser {
  void operator()(ITarnexStream* stream) const { stream->Release(); }
};
using StreamPtr = std::unique_ptr<CTarnexFileStream, StreamReleaser>;

// An in-memory source that records the size of every read it is asked for.
class RecordingSource : public CTarnexStreamImpl {
 public:
  explicit RecordingSource(std::string bytes) : m_bytes(std::move(bytes)) {}

  // The size is logged before anything else, so reads that deliver nothing are recorded too. With
  // 100 bytes, two reads of 60 return 60 and 40, and a third returns -1. A count of 0 also returns
  // -1 here, while the file stream returns 0.
  int64_t Read(void* buffer, uint32_t count) override {
    m_reads.push_back(count);
    const size_t length = std::min<size_t>(count, m_bytes.size() - m_position);
    std::memcpy(buffer, m_bytes.data() + m_position, length);
    m_position += length;
    return length > 0 ? static_cast<int64_t>(length) : -1;
  }
  int64_t Write(const void*, uint32_t) override { return -1; }
  int64_t Seek(int64_t distance, SeekOrigin origin) override {
    const int64_t base = origin == SeekOrigin::kBegin     ? 0
                         : origin == SeekOrigin::kCurrent ? static_cast<int64_t>(m_position)
                                                          : static_cast<int64_t>(m_bytes.size());
    const int64_t position = base + distance;
    // A refused seek leaves the position alone, and the end itself is allowed. This keeps the
    // position within the size, so the unsigned subtraction in Read cannot wrap.
    if (position < 0 || position > static_cast<int64_t>(m_bytes.size())) return -1;
    m_position = static_cast<size_t>(position);
    return position;
  }
  // True as soon as the position reaches the end, whereas the file stream reports the end only
  // after a read that found nothing.
  bool IsEof() override { return m_position == m_bytes.size(); }

  std::vector<uint32_t> m_reads;

 private:
  std::string m_bytes;
  size_t m_position = 0;
};

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  // i * 7 alone would repeat every 256 bytes, so i / 251 shifts the pattern as it goes. Byte 0 is
  // 0, but byte 61440, the first of the second copied block, is 244, so a repeated or misplaced
  // block shows up.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

class StreamTest : public TempFolderTest {
 protected:
  StreamPtr Open(const std::wstring& path) { return StreamPtr(new CTarnexFileStream(WideToUtf8(path))); }
};

TEST_F(StreamTest, FileStreamOnAMissingPathCreatesAnEmptyFile) {
  const std::wstring file = Path(L"new.task");
  StreamPtr stream = Open(file);
  EXPECT_EQ(stream->GetSize(), 0);
  EXPECT_EQ(stream->Tell(), 0);
  // Position and size are both 0, yet the flag is still clear because no read has met the end.
  EXPECT_FALSE(stream->IsEof());
  EXPECT_FALSE(stream->QueryFlag());
  EXPECT_TRUE(Exists(file));
}

TEST_F(StreamTest, WritesReadsAndSeeksInAFile) {
  const std::wstring file = Path(L"data.bin");
  WriteBytes(file, "0123456789");
  StreamPtr stream = Open(file);
  EXPECT_EQ(stream->GetSize(), 10);

  EXPECT_EQ(stream->Seek(-3, SeekOrigin::kEnd), 7);
  // Writing starts at 7 in a file of 10 bytes, so "abcde" replaces "789" and moves the end to 12.
  EXPECT_EQ(stream->Write("abcde", 5), 5);
  EXPECT_EQ(stream->Tell(), 12);
  EXPECT_EQ(stream->GetSize(), 12);
  EXPECT_EQ(stream->Tell(), 12) << "GetSize keeps the position";

  char buffer[16] = {};
  EXPECT_EQ(stream->SeekTo(2), 2);
  EXPECT_EQ(stream->Seek(3, SeekOrigin::kCurrent), 5);
  // Asking for 16 bytes at position 5 of 12 gives the 7 that are left; a short read is no failure.
  EXPECT_EQ(stream->Read(buffer, sizeof buffer), 7);
  EXPECT_EQ(std::string(buffer, 7), "56abcde");
  EXPECT_EQ(stream->Read(buffer, 0), 0);
  EXPECT_EQ(stream->Read(nullptr, 4), -1);
  EXPECT_EQ(stream->Write(nullptr, 4), -1);
  EXPECT_EQ(stream->Write(buffer, 0), 0);
  EXPECT_EQ(stream->SeekTo(-1), -1);
  stream.reset();
  EXPECT_EQ(ReadBytes(file), "0123456abcde");
}

TEST_F(StreamTest, ReadAtTheEndSetsEofUntilTheNextSeekOrWrite) {
  const std::wstring file = Path(L"data.bin");
  WriteBytes(file, "abc");
  StreamPtr stream = Open(file);
  char buffer[8] = {};
  // Getting 3 of the 8 bytes asked for does not set the flag; only the next read, which gets
  // nothing, does.
  EXPECT_EQ(stream->Read(buffer, sizeof buffer), 3);
  EXPECT_FALSE(stream->IsEof());
  EXPECT_EQ(stream->Read(buffer, sizeof buffer), -1);
  EXPECT_TRUE(stream->IsEof());
  // A seek by 0 stays at position 3 but still clears the flag.
  EXPECT_EQ(stream->Seek(0, SeekOrigin::kCurrent), 3);
  EXPECT_FALSE(stream->IsEof());

  EXPECT_EQ(stream->Read(buffer, 1), -1);
  EXPECT_TRUE(stream->IsEof());
  EXPECT_EQ(stream->Write("d", 1), 1);
  EXPECT_FALSE(stream->IsEof());
}

TEST_F(StreamTest, SetSizeMovesTheEndAndLeavesThePositionAtZero) {
  const std::wstring file = Path(L"data.bin");
  WriteBytes(file, "0123456789");
  StreamPtr stream = Open(file);
  EXPECT_EQ(stream->SeekTo(8), 8);
  // The position was 8, beyond the new end; SetSize puts it at 0 whether it shrinks or grows the
  // file, and so it remains after the refused -1.
  EXPECT_TRUE(stream->SetSize(4));
  EXPECT_EQ(stream->Tell(), 0);
  EXPECT_EQ(stream->GetSize(), 4);
  EXPECT_TRUE(stream->SetSize(6));
  EXPECT_EQ(stream->GetSize(), 6);
  EXPECT_FALSE(stream->SetSize(-1));
  EXPECT_EQ(stream->Tell(), 0);
  stream.reset();
  // The length 6 is given explicitly because a plain literal would end at the first of the two
  // zero bytes added by growing from 4 to 6.
  EXPECT_EQ(ReadBytes(file), std::string("0123\0\0", 6));
}

TEST_F(StreamTest, FileStreamHoldsTheFileExclusivelyUntilReleased) {
  const std::wstring file = Path(L"held.bin");
  StreamPtr stream = Open(file);
  // This opener permits every kind of sharing, so the refusal must come from the stream's own
  // handle.
  HANDLE other = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
  stream.reset();
  // With share mode 0 this succeeds only when no conflicting handle to the file is left open.
  other = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(other, INVALID_HANDLE_VALUE) << "the stream did not close its handle";
  CloseHandle(other);
}

TEST_F(StreamTest, ConstructorsThrowForABadHandle) {
  // Catches only const char*, so an exception of another type escapes and fails the test. The
  // fallback text matches no expected value.
  auto thrownText = [](auto construct) -> std::string {
    try {
      construct();
    } catch (const char* text) {
      return text;
    }
    return "nothing thrown";
  };
  EXPECT_EQ(thrownText([] { CTarnexHandleStream stream(nullptr); }), kBadHandle);
  EXPECT_EQ(thrownText([] { CTarnexHandleStream stream(INVALID_HANDLE_VALUE); }), kBadHandle);
  EXPECT_EQ(thrownText([] { CTarnexFileStream stream(""); }), kBadHandle);
  const std::string inMissingFolder = WideToUtf8(Path(L"no folder\\x.bin"));
  EXPECT_EQ(thrownText([&] { CTarnexFileStream stream(inMissingFolder); }), kBadHandle);

  // A file held by someone else cannot be opened either.
  const std::wstring file = Path(L"held.bin");
  WriteBytes(file, "x");
  // Share mode 0 blocks the stream's open although the file exists.
  HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::string heldPath = WideToUtf8(file);
  EXPECT_EQ(thrownText([&] { CTarnexFileStream stream(heldPath); }), kBadHandle);
  CloseHandle(held);
}

TEST_F(StreamTest, HandleStreamBorrowsTheHandle) {
  const std::wstring file = Path(L"borrowed.bin");
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  auto* stream = new CTarnexHandleStream(handle);
  EXPECT_EQ(stream->GetHandle(), handle);
  EXPECT_EQ(stream->Write("xyz", 3), 3);
  // Releasing the stream must not close the handle, which still belongs to the caller.
  stream->Release();
  // Still open: the size is readable through the caller's handle.
  LARGE_INTEGER size{};
  EXPECT_TRUE(GetFileSizeEx(handle, &size));
  EXPECT_EQ(size.QuadPart, 3);
  EXPECT_TRUE(CloseHandle(handle));
}

TEST_F(StreamTest, CopyFromCopiesTheWholeSourceInBlocks) {
  const std::string bytes = Pattern(100000);
  RecordingSource source(bytes);
  // A count of 0 means the whole source, so the copy has to go back to the start despite this
  // position.
  source.SeekTo(500);
  const std::wstring file = Path(L"copy.bin");
  StreamPtr target = Open(file);
  EXPECT_EQ(target->CopyFrom(&source, 0), 100000);
  // 61440 + 38560 = 100000: the last read asks for just the rest, and no extra read is made to
  // find the end.
  EXPECT_THAT(source.m_reads, ElementsAre(61440u, 38560u));
  EXPECT_EQ(target->Tell(), 100000);
  target.reset();
  EXPECT_EQ(ReadBytes(file), bytes);
}

TEST_F(StreamTest, CopyFromWithACountCopiesFromTheSourcePosition) {
  const std::string bytes = Pattern(200000);
  RecordingSource source(bytes);
  source.SeekTo(1000);
  const std::wstring file = Path(L"copy.bin");
  StreamPtr target = Open(file);
  EXPECT_EQ(target->CopyFrom(&source, 150000), 150000);
  // Here the copy starts at 1000, and 150000 splits into 61440 + 61440 + 27120.
  EXPECT_THAT(source.m_reads, ElementsAre(61440u, 61440u, 27120u));
  target.reset();
  EXPECT_EQ(ReadBytes(file), bytes.substr(1000, 150000));
}

TEST_F(StreamTest, CopyFromReportsShortAndBadSources) {
  StreamPtr target = Open(Path(L"copy.bin"));
  RecordingSource shortSource(Pattern(100));
  // One byte more than the source holds makes the result -1, not a partial count of 100.
  EXPECT_EQ(target->CopyFrom(&shortSource, 101), -1);
  RecordingSource empty("");
  EXPECT_EQ(target->CopyFrom(&empty, 0), 0);
  EXPECT_TRUE(empty.m_reads.empty());
  EXPECT_EQ(target->CopyFrom(nullptr, 0), -1);
  RecordingSource source(Pattern(10));
  EXPECT_EQ(target->CopyFrom(&source, -1), -1);
  // A negative count is refused before the source is read at all.
  EXPECT_TRUE(source.m_reads.empty());
}

TEST_F(StreamTest, CopyFromReportsATargetThatCannotWrite) {
  const std::wstring file = Path(L"read-only.bin");
  WriteBytes(file, "");
  HANDLE readOnly = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(readOnly, INVALID_HANDLE_VALUE);
  {
    // The handle is valid, so construction succeeds and the failure appears only when the copy
    // tries to write. The block ends the stream's life before the caller closes the handle.
    CTarnexHandleStream target(readOnly);
    RecordingSource source(Pattern(10));
    EXPECT_EQ(target.CopyFrom(&source, 0), -1);
  }
  CloseHandle(readOnly);
}

}  // namespace
