// The HTTP client: one blocking GET (to a file or to memory) or POST per object, over libcurl.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include <windows.h>

#include "net/proxy.h"
#include "util/scoped_handle.h"

class Sha256;

// Progress sink: percent 0..100 and the caller's data. Called on the requesting thread.
using HttpProgressCallback = void (*)(int percent, void* userData);

// Serves one request: construct a new client for every request (the header map keeps what an
// earlier request inserted). Redirects are followed one hop at a time, at most 10 of them and,
// from an https address, only to https addresses; each hop goes the route of its own host, names
// its host in its Host header and keeps the request's other headers (a POST redirected by 301, 302
// or 303 goes on as a GET). The server's certificate chain and host name are always verified
// against the Windows root store. Only http and https are spoken. HTTP error statuses are not
// failures of the transfer: responseStatus tells them; a proxy's 407 is one (proxySignInRequired).
// Requests go through the proxy the system's settings name for their address (net/proxy.h); an
// https address through a CONNECT tunnel, so TLS and its checks run end to end with the server.
// A worker's stop request (util/thread_stop.h) aborts the transfer within about 100 ms, whatever
// state it is in.
class CHttpOperEx {
 public:
  CHttpOperEx() = default;
  ~CHttpOperEx();
  CHttpOperEx(const CHttpOperEx&) = delete;
  CHttpOperEx& operator=(const CHttpOperEx&) = delete;

  // GETs url (UTF-8) into outputPath (UTF-8; an existing entry of that name is deleted first, unless
  // resumeFrom continues it), or into responseBody when outputPath is empty. True when the transfer
  // finished without error; false when the target cannot be replaced or opened (before any network
  // access) or on any transfer error. A partial file stays on disk.
  bool GetHttp(const std::string& url, const std::string& outputPath);
  // POSTs bodyLength bytes of body (not copied) to url; the answer goes to responseBody.
  // True when the transfer finished without error; false for a negative length.
  bool PostHttp(const std::string& url, const char* body, int32_t bodyLength);

  // Set by the caller after construction, before the request.
  int32_t requestTimeout = 20;  // seconds for the whole transfer; 0: no limit
  int32_t connectTimeout = 20;  // seconds to connect; also the window of the low-speed abort
  // A route to take instead of the one the system's settings give for the address (and for the
  // hops of its redirects to the same scheme, host and port).
  std::optional<ProxyRoute> proxyRoute;
  HttpProgressCallback progressCallback = nullptr;
  void* progressUserData = nullptr;
  // Above 0, GetHttp continues the file at outputPath, which holds this many bytes of a file of
  // resumeTotal bytes whose answer carried resumeValidator (RangeValidatorOf): it asks for the rest
  // (Range), guarded by the validator (If-Range). The final answer is judged when its headers end
  // (RangeAnswerOf): the rest of that same file is appended and the percentage counts the whole
  // file; a 2xx meant as the whole file (the range was ignored or the file has changed) starts the
  // file anew; an error page leaves the file as it was and writes nothing of its body; any other
  // answer (416, a 206 of another range, validator or length) leaves the file as it was and fails
  // the transfer with rangeRefused set.
  long long resumeFrom = 0;
  std::string resumeValidator;
  long long resumeTotal = 0;
  // When set, fed every byte written to the output file, and started over whenever the file starts
  // from its first byte; so it always covers the file as written.
  Sha256* bodyDigest = nullptr;

  // Results of the last request.
  std::string responseBody;
  std::string responseHeaders;  // every raw header line of every response, redirects included
  long responseStatus = 0;      // the final response's HTTP status; 0 when none was received
  // The proxy the last request's last hop went through ("http://host:port"); empty when it went
  // direct or as the environment's proxy variables say.
  std::string proxyUsed;
  // The proxy answered the last request with 407: it wants a sign-in the request could not give.
  bool proxySignInRequired = false;
  // Why the last request failed, for the log: the system's error when the target could not be
  // replaced or written (a full disk), else libcurl's message. Empty after a success.
  std::string errorText;
  // The output file's length as written by the last GetHttp (the kept bytes included when it
  // continued the file).
  long long outputBytes = 0;
  // The last GetHttp continued the file (a 206 of the rest of the same file).
  bool appended = false;
  // The last GetHttp's final answer was a 2xx whose body the file holds from its first byte on.
  bool startedAnew = false;
  // Of the answer that appended or started the file anew: its RangeValidatorOf ("" for none) and
  // the length of the whole file it belongs to (0 when it names none).
  std::string answerValidator;
  long long answerTotal = 0;
  // The server refused the range of the last GetHttp (416, or a 206 of another range, validator or
  // length).
  bool rangeRefused = false;
  // The last request failed because its output file could not be written (a full disk).
  bool writeFailed = false;

  // Extra request headers in byte order of their names; an existing name keeps its value.
  const std::map<std::string, std::string>& RequestHeaders() const { return m_requestHeaders; }

 private:
  bool Perform(const char* operation, const std::string& url, bool post, const char* body, int32_t bodyLength);
  void InsertHeader(const std::string& name, const std::string& value);
  // Closes the output file; false when its last buffered bytes could not be written.
  bool CloseOutput();
  // Reports percent when more than the throttle interval has passed since the last check.
  void ReportProgress(int percent);
  // Takes the final response of a request into a file when its headers end (else at its first
  // body byte or at its end): for a request that continues the file, appends, starts the file anew,
  // drops an error page's body or refuses the answer (false).
  bool TakeAnswer();
  // Whether the header block that just ended is the final response's: not an interim 1xx, a
  // redirect that is followed or a proxy's answer to CONNECT.
  bool IsFinalAnswerBlock() const;
  // Whether the header block that just ended is a redirect that is followed (its page is dropped).
  bool IsRedirectBlock() const;

  static size_t OnBody(char* data, size_t size, size_t count, void* context);
  static size_t OnHeader(char* data, size_t size, size_t count, void* context);
  static int OnProgress(void* context, int64_t downloadTotal, int64_t downloadNow, int64_t uploadTotal,
                        int64_t uploadNow);

  std::map<std::string, std::string> m_requestHeaders;
  ScopedFile m_output;
  uint32_t m_lastProgressTick = 0;
  DWORD m_writeError = ERROR_SUCCESS;
  // A response's headers or body could not be kept in memory; the transfer was failed.
  bool m_outOfMemory = false;
  // The transfer running in Perform, for the final status at the first body byte.
  void* m_easy = nullptr;
  bool m_answerTaken = false;
  // The final answer is an error page to a request that continues the file: its body is dropped.
  bool m_dropBody = false;
  // The answer being received is a redirect: its page is read and dropped.
  bool m_redirectBody = false;
};

// The Host header value of a URL: the text after the first "://" up to the next "/" (the whole
// rest when there is none). A URL without "://" gives the text up to its first "/".
std::string HostHeaderOf(const std::string& url);

// The schemes a redirect may lead to from url: "https" alone for an https address (any letter
// case), "http,https" otherwise.
const char* RedirectProtocolsFor(const std::string& url);

// How a server answered a request for the bytes of a file from offset on.
enum class RangeAnswer {
  kAppend,   // 206 of the rest of the same file: from offset to its end, of its length, with its validator
  kWhole,    // any other 2xx: a body meant as the whole file
  kError,    // an error page (a status outside 2xx, 416 aside): it belongs in no file
  kRefused,  // 416, or a 206 of another range, length or validator: the body belongs nowhere in the file
};
// The answer whose status and header lines (the last response of headers) came to a request for the
// bytes from offset on of a file of total bytes whose answer carried validator (RangeValidatorOf).
// A 206 without a validator, or with a total of 0, is refused: nothing shows it is the same file.
RangeAnswer RangeAnswerOf(long status, const std::string& headers, long long offset, const std::string& validator,
                          long long total);

// The validator that can guard a range of the file in the last response of headers: its strong
// ETag (a weak one may not guard a range), else its Last-Modified date when that is at least 60
// seconds before the response's Date (a file changed twice within one second of its date shows one
// date for both); "" when there is none.
std::string RangeValidatorOf(const std::string& headers);

// The value of the header name (any letter case) in the last response of headers (the raw header
// lines of one or more responses, redirects first), without the blanks around it; "" when the last
// response has none.
std::string LastResponseHeader(const std::string& headers, const std::string& name);
// The status of the last response in headers (its status line "HTTP/<version> <status> ..."); 0
// when there is none or it cannot be read.
long LastResponseStatus(const std::string& headers);

// The percentage libcurl's counters give: download share when the download total is above 1,
// else upload share when the upload total is above 1, else 0; truncated toward zero.
int TransferPercent(double downloadTotal, double downloadNow, double uploadTotal, double uploadNow);
