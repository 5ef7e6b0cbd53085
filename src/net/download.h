// One attempt to download a URL into a file, with the status and size tests that reject error pages.
#pragma once

#include <string>
#include <utility>
#include <vector>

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

// A small file into memory (the signature beside a task file), one attempt: true when the transfer
// succeeded with a final status of 2xx and the body holds 1 to maxBytes bytes; bytes holds it then.
bool DownloadSmallFileBytes(const std::wstring& url, std::string& bytes, size_t maxBytes);

// A large file downloaded over several attempts, each one like DownloadFile. An attempt that ends
// early (the connection dropped, the low-speed rule, no answer at all, an error page) leaves the
// bytes the file holds, and the next one asks only for the rest, guarded by the validator of the
// answer that wrote them (RangeValidatorOf: its strong ETag, else a Last-Modified date a minute
// older than the answer) and the length of the whole file it announced. What the file holds is
// decided when an answer's headers end, and only a 206 of the rest of that same file (the same
// validator and length) is appended: a server that ignores the range or whose file has changed
// sends it whole, which starts the file anew; any other 206, or a 416, starts it anew in the same
// attempt; an error page leaves the bytes as they are and is written nowhere. So a file always
// holds the bytes of one release. Bytes that nothing guards (no validator, no length) are not
// kept, nor are those of a full disk. An attempt that follows one without any answer (no
// connection, no response) waits first, 1 s after the first, 4 s after every later one, and gives
// up at once when the calling worker is asked to stop. With an expected SHA-256 the file is hashed
// while it is written, its kept bytes included, and a mismatch fails the attempt like a damaged
// download: the file is removed and the next attempt starts anew. A complete file is held open from
// then on (TakeHeldFile) so that nobody else can change or delete it, and with an expected SHA-256
// hashed once more through that handle.
// A download may have several addresses (mirrors; the caller then expects a SHA-256, which
// authenticates the bytes whatever host served them): each attempt goes to one of them, starting
// with the first, and a failed attempt, a refused range or a damaged file moves to the next (after
// the last, the first again); kept bytes are continued at the next address, guarded by their
// validator and length as at their own. The address that served the complete file is logged.
// With a kept folder (one only the administrators can write), the bytes of a download given up
// (Abandon) move there with their address, validator and length beside them, and the first
// attempt of a later download of the same address, in this run or a later one, takes them back
// into its target and continues them; they are hashed once then when a SHA-256 is expected. Kept
// bytes of another address, a state that cannot be read, a state or file that is a link, not a
// regular file or a file of several names, or a file not shorter than its length are removed.
class PackageDownload {
 public:
  // expectedSha256: 64 hexadecimal digits in either case, or "" for no check. keptFolder: the
  // folder (it must exist) where a download given up keeps its bytes for a later one, or "" to
  // keep them only for the attempts of this object.
  PackageDownload(std::wstring url, std::wstring targetPath, std::string expectedSha256 = {},
                  std::wstring keptFolder = {});
  // The same with the addresses urls (at least one), in the order they are tried.
  PackageDownload(std::vector<std::wstring> urls, std::wstring targetPath, std::string expectedSha256 = {},
                  std::wstring keptFolder = {});

  // One attempt; true when the file is complete: the transfer succeeded with a final status of
  // 2xx, the file is larger than 2048 bytes, it could be held open as a regular file of one name
  // and, when expected, its SHA-256 matches, both as written and as read through the held handle.
  // False at once, without a request, when the worker is asked to stop during the wait.
  bool Attempt(HttpProgressCallback progressCallback, void* userData);
  // The size the complete file must have (the task file names it); 0, as at first, for any size.
  // A complete file of another size is damaged, like one of another SHA-256.
  void ExpectSize(long long bytes) { m_expectedSize = bytes; }
  // Takes the file from source (a local folder or a share that the command line names) instead of
  // downloading it: copied into the target while hashed, then checked and held as a complete
  // download is. False, with its line, when the source cannot be read or the copy fails a check.
  bool CopyFrom(const std::wstring& source, HttpProgressCallback progressCallback, void* userData);
  // Gives up the download: what it left on disk is moved to the kept folder when there is one and
  // a later download can continue it, else removed.
  void Abandon();
  // The complete file of the last successful attempt, open for reading and deleting and shared
  // with others for reading only (they can neither write, rename nor delete it while it is open);
  // the caller takes it over. Empty when there is none.
  ScopedKernelHandle TakeHeldFile() { return std::move(m_held); }

  // The bytes the last attempt asked the server for, or 0 when it asked for the whole file.
  long long LastResumedFrom() const { return m_lastResumedFrom; }
  // The address the next attempt goes to.
  const std::wstring& NextUrl() const { return m_urls[m_current]; }

 private:
  // The transfer of one attempt, continuing the kept bytes when there are any.
  bool Transfer(CHttpOperEx& client, HttpProgressCallback progressCallback, void* userData);
  // Forgets the kept bytes, so the next attempt starts anew.
  void StartAnew();
  // The checks of a complete file at the target (its size, its SHA-256 as written, then held open
  // and hashed again); true when it passed them and is held. A file that failed is removed.
  bool Complete(const std::string& targetUtf8);
  // Moves the next attempt to the next address, when there are several.
  void NextAddress();
  // Takes what an earlier download kept in the kept folder into the target, when it can be continued;
  // removes it otherwise.
  void TakeKeptBytes();
  // Moves the target's kept bytes and their state into the kept folder; false, with its line, when
  // they cannot be kept there.
  bool KeepForLaterDownload();

  const std::vector<std::wstring> m_urls;  // at least one
  size_t m_current = 0;                    // the address of the next attempt
  size_t m_keptFrom = 0;                   // the address whose answer wrote the kept bytes
  const std::wstring m_target;
  const std::string m_expectedSha256;  // "" for none
  long long m_expectedSize = 0;        // 0 for any
  const std::wstring m_keptFolder;     // "" for none
  long long m_kept = 0;                // bytes in the file a next attempt continues
  std::string m_validator;             // of the answer that wrote them: If-Range of the continuing request
  long long m_length = 0;              // of the whole file they belong to
  Sha256 m_digest;                     // over the file as written, the kept bytes included
  long long m_lastResumedFrom = 0;
  int m_unanswered = 0;       // attempts in a row that got no answer at all
  bool m_keptTaken = false;   // the kept folder was looked at
  ScopedKernelHandle m_held;  // the complete file, until taken
};

// True for a final HTTP status of 200 to 299.
bool IsSuccessStatus(long status);
