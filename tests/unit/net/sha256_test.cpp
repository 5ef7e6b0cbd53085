// Tests of the SHA-256 stream and file digests and of the digest text rule.
#include "net/sha256.h"

#include <string>

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace {

// Checks a streaming SHA-256 digest, the digest of a file and the test for digest text. The two
// constants are the digests of no bytes and of "abc"; the stream is held against them, the file
// digest against the stream, and the text test cuts and pads kAbc to make its bad rows.
constexpr char kEmpty[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr char kAbc[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(Sha256Test, PiecesGiveTheDigestOfTheWholeAndResetStartsOver) {
  Sha256 digest;
  EXPECT_EQ(digest.HexDigest(), kEmpty);
  digest.Update("a", 1);
  EXPECT_EQ(digest.HexDigest(), "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb");
  // Reading the digest does not end the stream.
  digest.Update("bc", 2);
  EXPECT_EQ(digest.HexDigest(), kAbc);
  // Without the reset, the next update would continue the stream and give the digest of "abcabc".
  digest.Reset();
  digest.Update("abc", 3);
  EXPECT_EQ(digest.HexDigest(), kAbc);
}

class FileSha256Test : public TempFolderTest {};

TEST_F(FileSha256Test, HashesTheFileAcrossReadChunks) {
  // Larger than one read, so the chunks are joined.
  const std::string bytes(3 * 1024 * 1024 + 17, 'q');
  WriteBytes(Path(L"package.rbz"), bytes);
  Sha256 expected;
  expected.Update(bytes.data(), bytes.size());
  EXPECT_EQ(FileSha256(Path(L"package.rbz")), expected.HexDigest());
  WriteBytes(Path(L"abc.bin"), "abc");
  EXPECT_EQ(FileSha256(Path(L"abc.bin")), kAbc);
  // An unreadable file gives an empty string, not kEmpty, so it differs from a file of zero bytes.
  EXPECT_EQ(FileSha256(Path(L"missing.bin")), "");
}

// The rows starting with "g" or a space still have 64 characters, so a length test alone would
// accept them.
TEST(IsSha256HexTest, WantsExactly64HexDigitsInEitherCase) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {kAbc, true},
      {"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", true},
      {std::string(kAbc).substr(1), false},
      {std::string(kAbc) + "0", false},
      {"g" + std::string(kAbc).substr(1), false},
      {" " + std::string(kAbc).substr(1), false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSha256Hex(c.text), c.valid) << c.text;
}

}  // namespace
