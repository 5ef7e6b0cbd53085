// One attempt to download a URL into a file, with the status and size tests that reject error pages.
#include "net/download.h"

#include <windows.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <utility>

#include "log/log.h"
#include "util/file_utils.h"
#include "util/string_utils.h"
#include "util/system_info.h"

namespace {

constexpr int kDownloadConnectTimeoutSeconds = 20;
constexpr int kNoTransferLimit = 0;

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
  LogNotice("DownloadFile download file: %s.", targetUtf8.c_str());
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

// One attempt into targetPath, or into memory when bytes is given (the file is then written from
// the bytes once they passed the tests).
bool Download(const std::wstring& url, const std::wstring& targetPath, std::string* bytes,
              HttpProgressCallback progressCallback, void* userData) {
  const std::string urlUtf8 = WideToUtf8(url);
  const std::string targetUtf8 = WideToUtf8(targetPath);
  CHttpOperEx client;
  PrepareRequest(client, urlUtf8, targetUtf8, progressCallback, userData);
  const bool transferred = client.GetHttp(urlUtf8, bytes != nullptr ? std::string() : targetUtf8);
  if (!transferred || !IsSuccessStatus(client.responseStatus)) {
    LogFailure(targetUtf8, FailureOf(client, transferred));
    if (bytes == nullptr) RemoveIncomplete(targetPath);
    return false;
  }
  const long long size =
      bytes != nullptr ? static_cast<long long>(client.responseBody.size()) : DownloadedFileSize(targetPath);
  if (size < 0 || !LargeEnough(size)) return false;
  if (bytes != nullptr) {
    if (!WriteWholeFile(targetPath, client.responseBody)) {
      LogFailure(targetUtf8, SystemErrorText(GetLastError()));
      return false;
    }
    *bytes = std::move(client.responseBody);
  }
  LogNotice("MiniDownload download file success.");
  return true;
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
  LogNotice("MiniDownload download file success.");
  return true;
}

void PackageDownload::Abandon() {
  if (m_kept == 0) return;
  StartAnew();
  RemoveIncomplete(m_target);
}
