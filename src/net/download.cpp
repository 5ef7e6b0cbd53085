// One attempt to download a URL into a file, with the size test that rejects short error pages.
#include "net/download.h"

#include <windows.h>
#include <sys/stat.h>

#include "log/log.h"
#include "util/string_utils.h"

namespace {

constexpr int kDownloadConnectTimeoutSeconds = 20;
constexpr int kNoTransferLimit = 0;

}  // namespace

bool DownloadFile(const std::wstring& url, const std::wstring& targetPath, HttpProgressCallback progressCallback,
                  void* userData) {
  const std::string urlUtf8 = WideToUtf8(url);
  const std::string targetUtf8 = WideToUtf8(targetPath);
  CHttpOperEx client;
  client.requestTimeout = kNoTransferLimit;
  client.connectTimeout = kDownloadConnectTimeoutSeconds;
  client.progressCallback = progressCallback;
  client.progressUserData = userData;

  LogNotice("DownloadFile req url %s.", urlUtf8.c_str());
  LogNotice("DownloadFile download file: %s.", targetUtf8.c_str());
  if (!client.GetHttp(urlUtf8, targetUtf8)) {
    LogError("DownloadFile download file %s failed.", targetUtf8.c_str());
    LogError("DownloadFile error: %s", client.errorText.c_str());
    // What a failed transfer wrote is cut short: it must not stay under the name of a downloaded
    // file, nor hold space that a full disk needs.
    if (DeleteFileW(targetPath.c_str())) LogNotice("DownloadFile removed the incomplete %s.", targetUtf8.c_str());
    return false;
  }
  struct _stat64 status {};
  if (_wstat64(targetPath.c_str(), &status) != 0 || (status.st_mode & _S_IFDIR) != 0) {
    LogError("DownloadFile downloaded ,but downloadfile not exsit.");
    return false;
  }
  if (status.st_size > kMinDownloadSize) {
    LogNotice("MiniDownload download file success.");
    return true;
  }
  LogError("DownloadFile file size less then 2kb.");
  return false;
}
