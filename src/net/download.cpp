// One attempt to download a URL into a file, with the status and size tests that reject error pages.
#include "net/download.h"

#include <windows.h>
#include <sys/stat.h>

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

// One attempt into targetPath, or into memory when bytes is given (the file is then written from
// the bytes once they passed the tests).
bool Download(const std::wstring& url, const std::wstring& targetPath, std::string* bytes,
              HttpProgressCallback progressCallback, void* userData) {
  const std::string urlUtf8 = WideToUtf8(url);
  const std::string targetUtf8 = WideToUtf8(targetPath);
  CHttpOperEx client;
  client.requestTimeout = kNoTransferLimit;
  client.connectTimeout = kDownloadConnectTimeoutSeconds;
  client.progressCallback = progressCallback;
  client.progressUserData = userData;

  LogNotice("DownloadFile req url %s.", urlUtf8.c_str());
  LogNotice("DownloadFile download file: %s.", targetUtf8.c_str());
  const bool transferred = client.GetHttp(urlUtf8, bytes != nullptr ? std::string() : targetUtf8);
  if (!transferred || !IsSuccessStatus(client.responseStatus)) {
    // An error page is no download, whatever its size.
    LogFailure(targetUtf8, transferred ? FormatA("the server answered with HTTP status %ld", client.responseStatus)
                                       : client.errorText);
    // What a failed transfer wrote is cut short: it must not stay under the name of a downloaded
    // file, nor hold space that a full disk needs.
    if (bytes == nullptr && DeleteFileW(targetPath.c_str())) {
      LogNotice("DownloadFile removed the incomplete %s.", targetUtf8.c_str());
    }
    return false;
  }
  long long size = 0;
  if (bytes != nullptr) {
    size = static_cast<long long>(client.responseBody.size());
  } else {
    struct _stat64 status {};
    if (_wstat64(targetPath.c_str(), &status) != 0 || (status.st_mode & _S_IFDIR) != 0) {
      LogError("DownloadFile downloaded ,but downloadfile not exsit.");
      return false;
    }
    size = status.st_size;
  }
  if (size <= kMinDownloadSize) {
    LogError("DownloadFile file size less then 2kb.");
    return false;
  }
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
