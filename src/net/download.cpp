// One attempt to download a URL into a file, with the status and size tests that reject error pages.
#include "net/download.h"

#include <windows.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "log/log.h"
#include "util/file_utils.h"
#include "util/no_follow.h"
#include "util/string_utils.h"
#include "util/system_info.h"

namespace {

constexpr int kDownloadConnectTimeoutSeconds = 20;
constexpr int kNoTransferLimit = 0;
// A file written from memory, or hashed again through its handle, goes in pieces of this size.
constexpr DWORD kFileChunkBytes = 1 << 20;
// How the complete package is held: read for unpacking and deleted after; others may only read.
constexpr DWORD kHeldAccess = GENERIC_READ | DELETE;
constexpr DWORD kHeldShare = FILE_SHARE_READ;

// Logs a failed attempt: the product's line naming the file, then why.
void LogFailure(const std::string& target, const std::string& why) {
  LogError("DownloadFile download file %s failed.", target.c_str());
  LogError("DownloadFile error: %s", why.c_str());
}

// Why a transfer is no download: its error, or the status of an error page (whatever its size).
std::string FailureOf(const CHttpOperEx& client, bool transferred) {
  return transferred ? FormatA("the server answered with HTTP status %ld", client.responseStatus) : client.errorText;
}

// What a failed transfer wrote is cut short: it must not stay under the name of a downloaded file,
// nor hold space that a full disk needs.
void RemoveIncomplete(const std::wstring& targetPath) {
  if (DeleteFileW(targetPath.c_str())) LogNotice("DownloadFile removed the incomplete %s.", WideToUtf8(targetPath).c_str());
}

// The settings of every download's client, and the request's first two lines.
void PrepareRequest(CHttpOperEx& client, const std::string& urlUtf8, const std::string& targetUtf8,
                    HttpProgressCallback progressCallback, void* userData) {
  client.requestTimeout = kNoTransferLimit;
  client.connectTimeout = kDownloadConnectTimeoutSeconds;
  client.progressCallback = progressCallback;
  client.progressUserData = userData;
  LogNotice("DownloadFile req url %s.", urlUtf8.c_str());
  if (!targetUtf8.empty()) LogNotice("DownloadFile download file: %s.", targetUtf8.c_str());
}

// The size of the regular file at path, or -1 (with its line) when there is none.
long long DownloadedFileSize(const std::wstring& path) {
  struct _stat64 status {};
  if (_wstat64(path.c_str(), &status) != 0 || (status.st_mode & _S_IFDIR) != 0) {
    LogError("DownloadFile downloaded ,but downloadfile not exsit.");
    return -1;
  }
  return status.st_size;
}

// The size test that rejects the short pages servers answer a missing file with.
bool LargeEnough(long long size) {
  if (size > kMinDownloadSize) return true;
  LogError("DownloadFile file size less then 2kb.");
  return false;
}

// The validator a continuing request is guarded by: a strong ETag (a weak one may not guard a
// range), else the Last-Modified date; "" when the answer has neither.
std::string RangeValidatorOf(const std::string& headers) {
  const std::string etag = LastResponseHeader(headers, "ETag");
  if (!etag.empty() && etag.rfind("W/", 0) != 0) return etag;
  return LastResponseHeader(headers, "Last-Modified");
}

// Writes bytes into the file at path, opened without following links; "" on success, else why not.
std::string WriteCopy(const std::wstring& path, const std::string& bytes) {
  const NoFollowHandle file = OpenRegularFileNoFollow(path, GENERIC_WRITE, 0, OPEN_ALWAYS);
  if (!file.valid()) {
    if (file.refusal == NoFollowRefusal::kOpenFailed) return SystemErrorText(file.error);
    return std::string("the file is ") + NoFollowRefusalText(file.refusal);
  }
  if (!SetEndOfFile(file.handle.get())) return SystemErrorText(GetLastError());
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, kFileChunkBytes));
    if (!WriteFile(file.handle.get(), bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      return SystemErrorText(GetLastError());
    }
    done += written;
  }
  return {};
}

// One attempt into targetPath, or into memory when bytes is given (the file, when there is a
// targetPath, is then written from the bytes once they passed the tests).
bool Download(const std::wstring& url, const std::wstring& targetPath, std::string* bytes,
              HttpProgressCallback progressCallback, void* userData) {
  const std::string urlUtf8 = WideToUtf8(url);
  const std::string targetUtf8 = WideToUtf8(targetPath);
  // The failure lines name the file, or the address of a download that keeps none.
  const std::string named = targetUtf8.empty() && bytes != nullptr ? urlUtf8 : targetUtf8;
  CHttpOperEx client;
  PrepareRequest(client, urlUtf8, targetUtf8, progressCallback, userData);
  const bool transferred = client.GetHttp(urlUtf8, bytes != nullptr ? std::string() : targetUtf8);
  if (!transferred || !IsSuccessStatus(client.responseStatus)) {
    LogFailure(named, FailureOf(client, transferred));
    if (bytes == nullptr) RemoveIncomplete(targetPath);
    return false;
  }
  const long long size =
      bytes != nullptr ? static_cast<long long>(client.responseBody.size()) : DownloadedFileSize(targetPath);
  if (size < 0 || !LargeEnough(size)) return false;
  if (bytes != nullptr) {
    if (!targetPath.empty()) {
      const std::string why = WriteCopy(targetPath, client.responseBody);
      if (!why.empty()) {
        LogFailure(named, why);
        return false;
      }
    }
    *bytes = std::move(client.responseBody);
  }
  LogNotice("MiniDownload download file success.");
  return true;
}

// The SHA-256 of the whole file behind handle, read from its first byte; "" when it cannot be read.
std::string HeldFileSha256(HANDLE file) {
  Sha256 digest;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kFileChunkBytes]);
  if (!buffer) return {};
  uint64_t offset = 0;
  for (;;) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!ReadFile(file, buffer.get(), kFileChunkBytes, &read, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return {};
    }
    if (read == 0) break;
    digest.Update(buffer.get(), read);
    offset += read;
  }
  return digest.HexDigest();
}

}  // namespace

bool IsSuccessStatus(long status) { return status >= 200 && status <= 299; }

bool DownloadFile(const std::wstring& url, const std::wstring& targetPath, HttpProgressCallback progressCallback,
                  void* userData) {
  return Download(url, targetPath, nullptr, progressCallback, userData);
}

bool DownloadFileBytes(const std::wstring& url, const std::wstring& targetPath, std::string& bytes,
                       HttpProgressCallback progressCallback, void* userData) {
  bytes.clear();
  return Download(url, targetPath, &bytes, progressCallback, userData);
}

PackageDownload::PackageDownload(std::wstring url, std::wstring targetPath, std::string expectedSha256)
    : m_url(std::move(url)), m_target(std::move(targetPath)), m_expectedSha256(std::move(expectedSha256)) {}

void PackageDownload::StartAnew() {
  m_kept = 0;
  m_validator.clear();
  m_digest.Reset();
}

bool PackageDownload::Transfer(CHttpOperEx& client, HttpProgressCallback progressCallback, void* userData) {
  const std::string targetUtf8 = WideToUtf8(m_target);
  PrepareRequest(client, WideToUtf8(m_url), targetUtf8, progressCallback, userData);
  m_lastResumedFrom = m_kept;
  if (m_kept > 0) LogNotice("DownloadFile continues %s from byte %lld.", targetUtf8.c_str(), m_kept);
  client.resumeFrom = m_kept;
  client.resumeValidator = m_validator;
  client.bodyDigest = &m_digest;
  return client.GetHttp(WideToUtf8(m_url), targetUtf8);
}

bool PackageDownload::Attempt(HttpProgressCallback progressCallback, void* userData) {
  const std::string targetUtf8 = WideToUtf8(m_target);
  m_held.reset();
  // The kept bytes are continued only while the file still holds exactly them.
  if (m_kept > 0) {
    struct _stat64 status {};
    if (_wstat64(m_target.c_str(), &status) != 0 || status.st_size != m_kept) StartAnew();
  }
  auto client = std::make_unique<CHttpOperEx>();
  bool transferred = Transfer(*client, progressCallback, userData);
  if (client->rangeRefused) {
    LogNotice("DownloadFile %s: %s; downloading it whole.", targetUtf8.c_str(), client->errorText.c_str());
    StartAnew();
    client = std::make_unique<CHttpOperEx>();
    transferred = Transfer(*client, progressCallback, userData);
  }
  const bool whole = transferred && IsSuccessStatus(client->responseStatus);
  if (!whole) {
    LogFailure(targetUtf8, FailureOf(*client, transferred));
    // Bytes of a good answer that a dropped connection or a stalled server cut short are continued
    // by the next attempt, when a validator can guard the range; a full disk's are not.
    const std::string validator = client->appended ? m_validator : RangeValidatorOf(client->responseHeaders);
    if (!transferred && !client->writeFailed && IsSuccessStatus(client->responseStatus) && !validator.empty() &&
        client->outputBytes > 0) {
      m_kept = client->outputBytes;
      m_validator = validator;
      LogNotice("DownloadFile keeps the %lld bytes of %s for the next attempt.", m_kept, targetUtf8.c_str());
    } else {
      StartAnew();
      RemoveIncomplete(m_target);
    }
    return false;
  }
  // A complete file is never continued: whatever fails it now, the next attempt starts anew.
  m_kept = 0;
  m_validator.clear();
  client.reset();
  const long long size = DownloadedFileSize(m_target);
  if (size < 0 || !LargeEnough(size)) return false;
  if (!m_expectedSha256.empty()) {
    const std::string actual = m_digest.HexDigest();
    if (actual.empty() || _stricmp(actual.c_str(), m_expectedSha256.c_str()) != 0) {
      LogError("DownloadFile %s is damaged: its SHA-256 is %s, the task file names %s.", targetUtf8.c_str(),
               actual.c_str(), m_expectedSha256.c_str());
      m_digest.Reset();
      RemoveIncomplete(m_target);
      return false;
    }
  }
  // From here on nobody else may change or delete it. What is checked is what the handle reads,
  // which is what the install unpacks.
  NoFollowHandle held = OpenRegularFileNoFollow(m_target, kHeldAccess, kHeldShare, OPEN_EXISTING,
                                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
  if (!held.valid()) {
    LogFailure(targetUtf8, held.refusal == NoFollowRefusal::kOpenFailed
                               ? "it cannot be held open: " + SystemErrorText(held.error)
                               : std::string("it cannot be held open: it is ") + NoFollowRefusalText(held.refusal));
    m_digest.Reset();
    RemoveIncomplete(m_target);
    return false;
  }
  if (!m_expectedSha256.empty()) {
    const std::string reread = HeldFileSha256(held.handle.get());
    if (reread.empty() || _stricmp(reread.c_str(), m_expectedSha256.c_str()) != 0) {
      LogError("DownloadFile %s changed after it was written: its SHA-256 is now %s, the task file names %s.",
               targetUtf8.c_str(), reread.c_str(), m_expectedSha256.c_str());
      held.handle.reset();
      m_digest.Reset();
      RemoveIncomplete(m_target);
      return false;
    }
  }
  m_held = std::move(held.handle);
  LogNotice("MiniDownload download file success.");
  return true;
}

void PackageDownload::Abandon() {
  if (m_kept == 0) return;
  StartAnew();
  RemoveIncomplete(m_target);
}
