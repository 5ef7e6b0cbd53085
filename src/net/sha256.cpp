// SHA-256 of a byte stream fed in pieces (a download as it is written), and of a file.
#include "net/sha256.h"

#include <windows.h>

#include <cctype>
#include <vector>

#include <openssl/evp.h>

#include "util/scoped_handle.h"

namespace {

constexpr size_t kSha256HexDigits = 64;
// Read size of FileSha256: large enough that the calls cost nothing next to the disk.
constexpr DWORD kFileChunkBytes = 1 << 20;

}  // namespace

Sha256::Sha256() : m_context(EVP_MD_CTX_new()) { Reset(); }

Sha256::~Sha256() { EVP_MD_CTX_free(m_context); }

void Sha256::Reset() {
  m_failed = m_context == nullptr || EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1;
}

void Sha256::Update(const void* data, size_t size) {
  if (m_failed || size == 0) return;
  if (EVP_DigestUpdate(m_context, data, size) != 1) m_failed = true;
}

std::string Sha256::HexDigest() const {
  if (m_failed) return {};
  // Finished on a copy, so the stream can go on.
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  if (copy == nullptr) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const bool done = EVP_MD_CTX_copy_ex(copy, m_context) == 1 && EVP_DigestFinal_ex(copy, digest, &length) == 1;
  EVP_MD_CTX_free(copy);
  if (!done) return {};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0x0f];
  }
  return hex;
}

std::string FileSha256(const std::wstring& path) {
  const ScopedKernelHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return {};
  Sha256 digest;
  std::vector<char> chunk(kFileChunkBytes);
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.get(), chunk.data(), kFileChunkBytes, &read, nullptr)) return {};
    if (read == 0) break;
    digest.Update(chunk.data(), read);
  }
  return digest.HexDigest();
}

bool IsSha256Hex(std::string_view text) {
  if (text.size() != kSha256HexDigits) return false;
  for (const char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}
