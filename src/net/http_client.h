// The HTTP client: one blocking GET (to a file or to memory) or POST per object, over libcurl.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include <windows.h>

#include "util/scoped_handle.h"

// Progress sink: percent 0..100 and the caller's data. Called on the requesting thread.
using HttpProgressCallback = void (*)(int percent, void* userData);

// Serves one request: construct a new client for every request (the header map keeps what an
// earlier request inserted). Redirects are followed, at most 10 of them and, from an https address,
// only to https addresses; the server's certificate chain and host name are always verified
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

  // GETs url (UTF-8) into outputPath (UTF-8; an existing entry of that name is deleted first), or
  // into responseBody when outputPath is empty. True when the transfer finished without error;
  // false when the target cannot be replaced or opened (before any network access) or on any
  // transfer error. A partial file stays on disk.
  bool GetHttp(const std::string& url, const std::string& outputPath);
  // POSTs bodyLength bytes of body (not copied) to url; the answer goes to responseBody.
  // True when the transfer finished without error; false for a negative length.
  bool PostHttp(const std::string& url, const char* body, int32_t bodyLength);

  // Set by the caller after construction, before the request.
  int32_t requestTimeout = 20;  // seconds for the whole transfer; 0: no limit
  int32_t connectTimeout = 20;  // seconds to connect; also the window of the low-speed abort
  HttpProgressCallback progressCallback = nullptr;
  void* progressUserData = nullptr;

  // Results of the last request.
  std::string responseBody;
  std::string responseHeaders;  // every raw header line of every response, redirects included
  long responseStatus = 0;      // the final response's HTTP status; 0 when none was received
  // The proxy the last request went through ("http://host:port"); empty when it went direct or
  // as the environment's proxy variables say.
  std::string proxyUsed;
  // The proxy answered the last request with 407: it wants a sign-in the request could not give.
  bool proxySignInRequired = false;
  // Why the last request failed, for the log: the system's error when the target could not be
  // replaced or written (a full disk), else libcurl's message. Empty after a success.
  std::string errorText;

  // Extra request headers in byte order of their names; an existing name keeps its value.
  const std::map<std::string, std::string>& RequestHeaders() const { return m_requestHeaders; }

 private:
  bool Perform(const char* operation, const std::string& url, bool post, const char* body, int32_t bodyLength);
  void InsertHeader(const std::string& name, const std::string& value);
  // Closes the output file; false when its last buffered bytes could not be written.
  bool CloseOutput();
  // Reports percent when more than the throttle interval has passed since the last check.
  void ReportProgress(int percent);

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
};

// The Host header value of a URL: the text after the first "://" up to the next "/" (the whole
// rest when there is none). A URL without "://" gives the text up to its first "/".
std::string HostHeaderOf(const std::string& url);

// The schemes a redirect may lead to from url: "https" alone for an https address (any letter
// case), "http,https" otherwise.
const char* RedirectProtocolsFor(const std::string& url);

// The percentage libcurl's counters give: download share when the download total is above 1,
// else upload share when the upload total is above 1, else 0; truncated toward zero.
int TransferPercent(double downloadTotal, double downloadNow, double uploadTotal, double uploadNow);
