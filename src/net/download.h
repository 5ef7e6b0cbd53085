// One attempt to download a URL into a file, with the status and size tests that reject error pages.
#pragma once

#include <string>
#include <utility>

#include "net/http_client.h"
#include "net/sha256.h"
#include "util/scoped_handle.h"

// Files of this size or smaller are not a usable download (servers answer a missing file with a
// short page).
inline constexpr long long kMinDownloadSize = 2048;

// Downloads url into targetPath (its folder must exist), reporting progress at most every 200 ms
// when both callback and userData are given. No limit on the whole transfer; aborted when it stays
// below 30 bytes per second for 20 seconds, or at once when the calling worker is asked to stop.
// True only when the transfer succeeded with a final status of 2xx and the file is larger than
// 2048 bytes. A failed transfer's file is removed; a file rejected for its size stays on disk.
bool DownloadFile(const std::wstring& url, const std::wstring& targetPath, HttpProgressCallback progressCallback,
                  void* userData);

// The same download into memory: bytes holds exactly what passed the tests. A caller that runs
// what it downloaded uses bytes, which no other process can change. With a targetPath the file is
// written from them afterwards, opened without following links: a link, a junction or a file of
// several names planted there is not written through, and fails the download. False, with bytes
// empty, when the download fails or the file cannot be written.
bool DownloadFileBytes(const std::wstring& url, const std::wstring& targetPath, std::string& bytes,
                       HttpProgressCallback progressCallback, void* userData);

// A large file downloaded over several attempts, each one like DownloadFile. An attempt that ends
// early (the connection dropped, the low-speed rule) leaves its bytes, and the next one asks only
// for the rest, guarded by the first answer's validator (its strong ETag, else its Last-Modified):
// a server that ignores the range or whose file has changed sends it whole, which starts the file
// anew; a refused range (416, or a 206 that does not start where the file ends) starts it anew in
// the same attempt. Without a validator every attempt starts anew. With an expected SHA-256 the
// file is hashed while it is written, its kept bytes included, and a mismatch fails the attempt
// like a damaged download: the file is removed and the next attempt starts anew. A complete file is
// held open from then on (TakeHeldFile) so that nobody else can change or delete it, and with an
// expected SHA-256 hashed once more through that handle.
class PackageDownload {
 public:
  // expectedSha256: 64 hexadecimal digits in either case, or "" for no check.
  PackageDownload(std::wstring url, std::wstring targetPath, std::string expectedSha256 = {});

  // One attempt; true when the file is complete: the transfer succeeded with a final status of
  // 2xx, the file is larger than 2048 bytes, it could be held open as a regular file of one name
  // and, when expected, its SHA-256 matches, both as written and as read through the held handle.
  bool Attempt(HttpProgressCallback progressCallback, void* userData);
  // Removes what a download that did not complete left on disk.
  void Abandon();
  // The complete file of the last successful attempt, open for reading and deleting and shared
  // with others for reading only (they can neither write, rename nor delete it while it is open);
  // the caller takes it over. Empty when there is none.
  ScopedKernelHandle TakeHeldFile() { return std::move(m_held); }

  // The bytes the last attempt asked the server for, or 0 when it asked for the whole file.
  long long LastResumedFrom() const { return m_lastResumedFrom; }

 private:
  // The transfer of one attempt, continuing the kept bytes when there are any.
  bool Transfer(CHttpOperEx& client, HttpProgressCallback progressCallback, void* userData);
  // Forgets the kept bytes, so the next attempt starts anew.
  void StartAnew();

  const std::wstring m_url;
  const std::wstring m_target;
  const std::string m_expectedSha256;  // "" for none
  long long m_kept = 0;                // bytes in the file a next attempt continues
  std::string m_validator;             // If-Range of the continuing request
  Sha256 m_digest;                     // over the file as written, the kept bytes included
  long long m_lastResumedFrom = 0;
  ScopedKernelHandle m_held;  // the complete file, until taken
};

// True for a final HTTP status of 200 to 299.
bool IsSuccessStatus(long status);
