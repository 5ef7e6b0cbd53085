// SHA-256 of a byte stream fed in pieces (a download as it is written), and of a file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

// The running digest of the bytes given so far. A library failure (no memory) leaves it unusable:
// HexDigest then answers "", which matches no digest.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Starts over, as for no bytes.
  void Reset();
  void Update(const void* data, size_t size);
  // The digest of the bytes given so far as 64 lower-case hexadecimal digits; the digest goes on
  // afterwards. "" when the library failed.
  std::string HexDigest() const;

 private:
  evp_md_ctx_st* m_context = nullptr;
  bool m_failed = false;
};

// The SHA-256 of the file's bytes in lower-case hexadecimal; "" when it cannot be read.
std::string FileSha256(const std::wstring& path);

// Whether text is a SHA-256 written as 64 hexadecimal digits, in either letter case.
bool IsSha256Hex(std::string_view text);
