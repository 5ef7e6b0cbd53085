// The HTTP client: one blocking GET (to a file or to memory) or POST per object, over libcurl.
#include "net/http_client.h"

#include <windows.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdio>

#include <io.h>

#include <curl/curl.h>

#include "net/proxy.h"
#include "net/sha256.h"
#include "util/civil_date.h"
#include "util/scoped_handle.h"
#include "util/thread_stop.h"
#include "util/string_utils.h"
#include "util/system_info.h"

namespace {

// Progress reaches the callback at most this often, so a window is not flooded with redraws.
constexpr uint32_t kProgressIntervalMs = 200;
// A transfer slower than this for connectTimeout seconds is aborted.
constexpr long kLowSpeedLimitBytesPerSecond = 30;
// More redirects than this end the transfer with an error: a loop must not run forever.
constexpr long kMaxRedirects = 10;
// A Last-Modified date guards a range only when the response is dated at least this much later:
// the client rule for taking a date as a strong validator.
constexpr long long kStrongDateSeconds = 60;

// libcurl's global set-up (Windows sockets and OpenSSL), once, by the first transfer: the first
// page is painted without waiting for it, and transfers started together wait for the one running it.
void EnsureCurlReady() {
  static const CURLcode ready = curl_global_init(CURL_GLOBAL_ALL);
  static_cast<void>(ready);
}

struct EasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MultiCleanup {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};

// The status a proxy answers when it wants credentials.
constexpr long kProxyAuthenticationRequired = 407;

// How often a transfer wakes to look at its worker's stop request.
constexpr int kStopPollMs = 100;

// Runs one transfer through a multi handle, waking at least every kStopPollMs to look at the
// calling worker's stop request: while it resolves, connects or waits on a stalled peer, libcurl
// calls the progress callback only about once a second, too late for an installer that quits.
CURLcode PerformInterruptibly(CURL* easy) {
  const std::unique_ptr<CURLM, MultiCleanup> multi(curl_multi_init());
  if (!multi) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_ABORTED_BY_CALLBACK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    if (running == 0) {
      int left = 0;
      while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) result = message->data.result;
      }
      break;
    }
    if (ThreadStopRequested()) break;
    if (curl_multi_poll(multi.get(), nullptr, 0, kStopPollMs, nullptr) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
  }
  curl_multi_remove_handle(multi.get(), easy);
  return result;
}

// Points the transfer at the route's proxy; a direct route also keeps libcurl from the
// environment's proxy variables, which only an environment route leaves to it.
void ApplyProxyRoute(CURL* handle, const ProxyRoute& route) {
  switch (route.kind) {
    case ProxyRoute::Kind::kEnvironment:
      // Also undoes an earlier hop's proxy on the same handle.
      curl_easy_setopt(handle, CURLOPT_PROXY, nullptr);
      return;
    case ProxyRoute::Kind::kDirect:
      curl_easy_setopt(handle, CURLOPT_PROXY, "");
      return;
    case ProxyRoute::Kind::kProxy:
      // An https address goes through a CONNECT tunnel: TLS runs end to end with the server,
      // whose certificate and name are checked as without a proxy.
      curl_easy_setopt(handle, CURLOPT_PROXY, route.proxy.c_str());
      return;
  }
}

// The redirect statuses that keep a POST a POST.
constexpr long kTemporaryRedirect = 307;
constexpr long kPermanentRedirect = 308;

// Whether an answer of status with a Location is a redirect to follow: any 3xx but 304, which
// says the cached copy is still good.
bool IsRedirectStatus(long status) { return status / 100 == 3 && status != 304; }

// The scheme and authority of url in lower case ("https://host:port"), which a route belongs to.
std::string OriginOf(const std::string& url) {
  const size_t scheme = url.find("://");
  std::string origin = scheme == std::string::npos ? std::string() : url.substr(0, scheme + 3);
  origin += HostHeaderOf(url);
  for (char& c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return origin;
}

// Whether a redirect from from to to may be followed: to an https address always, to an http
// address only from one: an https address never continues in plain text.
bool IsRedirectAllowed(const std::string& from, const std::string& to) {
  constexpr char kHttps[] = "https://";
  constexpr char kHttp[] = "http://";
  if (_strnicmp(to.c_str(), kHttps, sizeof kHttps - 1) == 0) return true;
  return _strnicmp(to.c_str(), kHttp, sizeof kHttp - 1) == 0 && std::strcmp(RedirectProtocolsFor(from), "https") != 0;
}

// The request's header lines for a hop to url, in map order ("Content-Length" before "Host"):
// libcurl writes a Host header of its own straight after the request line; the leading "Host:"
// without a value removes that, so ours, naming url's host, goes out in its place in the list.
// Without withBody, the body's length is left out (a POST redirected into a GET).
std::unique_ptr<curl_slist, SlistCleanup> HeaderListFor(const std::map<std::string, std::string>& requestHeaders,
                                                        const std::string& url, bool withBody) {
  std::vector<std::string> lines{"Host:"};
  for (const auto& [name, value] : requestHeaders) {
    if (name == "Host") {
      lines.push_back("Host: " + HostHeaderOf(url));
    } else if (withBody || name != "Content-Length") {
      lines.push_back(name + ": " + value);
    }
  }
  std::unique_ptr<curl_slist, SlistCleanup> headers;
  for (const std::string& line : lines) {
    curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
    if (extended == nullptr) throw std::runtime_error("header list");
    headers.release();
    headers.reset(extended);
  }
  return headers;
}

// The system's error of the C runtime's last failed file call on this thread.
DWORD WriteErrorCode() {
  if (errno == ENOSPC) return ERROR_DISK_FULL;
  const unsigned long code = _doserrno;
  if (code != 0) return static_cast<DWORD>(code);
  const DWORD last = GetLastError();
  // A short write that no error explains: no room left.
  return last != ERROR_SUCCESS ? last : ERROR_DISK_FULL;
}

}  // namespace

std::string HostHeaderOf(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t end = url.find('/', start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

const char* RedirectProtocolsFor(const std::string& url) {
  // Schemes are case-insensitive; an https address must never continue in plain text.
  constexpr char kHttps[] = "https://";
  const bool https = url.size() >= sizeof kHttps - 1 && _strnicmp(url.c_str(), kHttps, sizeof kHttps - 1) == 0;
  return https ? "https" : "http,https";
}

namespace {

// Reads a decimal number of at least one digit at text, followed by the character after (or the
// end when after is '\0'); false when there is none.
bool ReadNumber(const char*& text, char after, long long& number) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  number = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != after) return false;
  text = end + (after != '\0' ? 1 : 0);
  return true;
}

// Where the last response of headers starts: each response starts with its status line.
size_t LastResponseStart(const std::string& headers) {
  size_t block = 0;
  for (size_t at = headers.find("\nHTTP/"); at != std::string::npos; at = headers.find("\nHTTP/", at + 1)) {
    block = at + 1;
  }
  return block;
}

// The Content-Length of the last response in headers; 0 when it names none.
long long ContentLengthOf(const std::string& headers) {
  const std::string value = LastResponseHeader(headers, "Content-Length");
  const char* text = value.c_str();
  long long length = 0;
  return ReadNumber(text, '\0', length) ? length : 0;
}

// Seconds since 1970 of an HTTP date in the form every server sends, "Sun, 06 Nov 1994 08:49:37
// GMT"; -1 for anything else (an older form then guards nothing).
long long HttpDateSeconds(const std::string& text) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char weekday[4] = {};
  char monthName[4] = {};
  char zone[4] = {};
  int day = 0, year = 0, hour = 0, minute = 0, second = 0, consumed = 0;
  if (std::sscanf(text.c_str(), "%3[A-Za-z], %2d %3[A-Za-z] %4d %2d:%2d:%2d %3[A-Z]%n", weekday, &day, monthName, &year,
                  &hour, &minute, &second, zone, &consumed) != 8 ||
      static_cast<size_t>(consumed) != text.size() || std::strcmp(zone, "GMT") != 0) {
    return -1;
  }
  int month = 0;
  while (month < 12 && std::strcmp(kMonths[month], monthName) != 0) ++month;
  if (month == 12 || day < 1 || day > 31 || year < 1970 || hour > 23 || minute > 59 || second > 60) return -1;
  const long long days = DaysFromCivil(year, static_cast<unsigned>(month + 1), static_cast<unsigned>(day));
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

// Whether a header callback's chunk is the blank line that ends a response's headers.
bool IsHeaderEnd(const char* data, size_t bytes) {
  return (bytes == 2 && data[0] == '\r' && data[1] == '\n') || (bytes == 1 && data[0] == '\n');
}

}  // namespace

RangeAnswer RangeAnswerOf(long status, const std::string& headers, long long offset, const std::string& validator,
                          long long total) {
  if (status == 416) return RangeAnswer::kRefused;
  if (status != 206) return status >= 200 && status <= 299 ? RangeAnswer::kWhole : RangeAnswer::kError;
  // "bytes FIRST-LAST/LENGTH": only the rest from offset on of the same file continues it.
  constexpr char kUnit[] = "bytes ";
  const std::string contentRange = LastResponseHeader(headers, "Content-Range");
  if (contentRange.compare(0, sizeof kUnit - 1, kUnit) != 0) return RangeAnswer::kRefused;
  const char* text = contentRange.c_str() + sizeof kUnit - 1;
  long long first = 0;
  long long last = 0;
  long long length = 0;
  if (!ReadNumber(text, '-', first) || !ReadNumber(text, '/', last) || !ReadNumber(text, '\0', length)) {
    return RangeAnswer::kRefused;
  }
  if (first != offset || total <= 0 || length != total || last != total - 1) return RangeAnswer::kRefused;
  // A server or a cache that ignores If-Range sends the range of whatever file it has now.
  if (validator.empty() || RangeValidatorOf(headers) != validator) return RangeAnswer::kRefused;
  return RangeAnswer::kAppend;
}

std::string RangeValidatorOf(const std::string& headers) {
  const std::string etag = LastResponseHeader(headers, "ETag");
  if (!etag.empty() && etag.rfind("W/", 0) != 0) return etag;
  const std::string modified = LastResponseHeader(headers, "Last-Modified");
  if (modified.empty()) return {};
  const long long modifiedAt = HttpDateSeconds(modified);
  const long long datedAt = HttpDateSeconds(LastResponseHeader(headers, "Date"));
  if (modifiedAt < 0 || datedAt < 0 || datedAt - modifiedAt < kStrongDateSeconds) return {};
  return modified;
}

long LastResponseStatus(const std::string& headers) {
  const size_t block = LastResponseStart(headers);
  if (headers.compare(block, 5, "HTTP/") != 0) return 0;
  const size_t blank = headers.find(' ', block);
  if (blank == std::string::npos || blank > headers.find('\n', block)) return 0;
  const char* text = headers.c_str() + blank + 1;
  char* end = nullptr;
  const long status = std::strtol(text, &end, 10);
  if (end == text || (*end != ' ' && *end != '\r' && *end != '\n' && *end != '\0')) return 0;
  return status;
}

std::string LastResponseHeader(const std::string& headers, const std::string& name) {
  // Only the last response's headers count.
  const size_t block = LastResponseStart(headers);
  std::string value;
  for (size_t line = block; line < headers.size();) {
    size_t next = headers.find('\n', line);
    if (next == std::string::npos) next = headers.size();
    const std::string text = headers.substr(line, next - line);
    const size_t colon = text.find(':');
    if (colon == name.size() && _strnicmp(text.c_str(), name.c_str(), name.size()) == 0) {
      const size_t first = text.find_first_not_of(" \t", colon + 1);
      const size_t last = text.find_last_not_of(" \t\r");
      value = first == std::string::npos || last < first ? std::string() : text.substr(first, last - first + 1);
    }
    line = next + 1;
  }
  return value;
}

int TransferPercent(double downloadTotal, double downloadNow, double uploadTotal, double uploadNow) {
  if (downloadTotal > 1.0) return static_cast<int>(downloadNow / downloadTotal * 100.0);
  if (uploadTotal > 1.0) return static_cast<int>(uploadNow / uploadTotal * 100.0);
  return 0;
}

CHttpOperEx::~CHttpOperEx() { CloseOutput(); }

bool CHttpOperEx::CloseOutput() {
  if (!m_output) return true;
  const bool flushed = std::fflush(m_output.get()) == 0;
  if (!flushed && m_writeError == ERROR_SUCCESS) m_writeError = WriteErrorCode();
  m_output.reset();
  return flushed;
}

void CHttpOperEx::InsertHeader(const std::string& name, const std::string& value) {
  m_requestHeaders.emplace(name, value);
}

void CHttpOperEx::ReportProgress(int percent) {
  const uint32_t now = GetTickCount();
  // Unsigned difference: correct across the 49.7-day wrap of the tick count.
  if (now - m_lastProgressTick <= kProgressIntervalMs) return;
  m_lastProgressTick = now;
  if (progressCallback == nullptr || progressUserData == nullptr) return;
  try {
    progressCallback(percent, progressUserData);
  } catch (...) {
    // A progress sink cannot stop a transfer.
  }
}

bool CHttpOperEx::GetHttp(const std::string& url, const std::string& outputPath) {
  ReportProgress(0);
  CloseOutput();
  responseBody.clear();
  responseHeaders.clear();
  errorText.clear();
  m_writeError = ERROR_SUCCESS;
  errno = 0;
  _doserrno = 0;
  InsertHeader("Host", HostHeaderOf(url));
  const bool resume = resumeFrom > 0 && !outputPath.empty();
  outputBytes = resume ? resumeFrom : 0;
  appended = false;
  startedAnew = false;
  answerValidator.clear();
  answerTotal = 0;
  rangeRefused = false;
  m_answerTaken = false;
  m_dropBody = false;

  if (!outputPath.empty()) {
    const std::wstring path = Utf8ToWide(outputPath);
    if (resume) {
      InsertHeader("Range", FormatA("bytes=%lld-", resumeFrom));
      if (!resumeValidator.empty()) InsertHeader("If-Range", resumeValidator);
    } else {
      WIN32_FIND_DATAW found;
      const ScopedFindHandle existing(FindFirstFileW(path.c_str(), &found));
      if (existing && !DeleteFileW(path.c_str())) {
        errorText = SystemErrorText(GetLastError());
        return false;
      }
      if (bodyDigest != nullptr) bodyDigest->Reset();
    }
    m_output.reset(_wfopen(path.c_str(), resume ? L"ab" : L"wb"));
    if (!m_output) {
      errorText = SystemErrorText(WriteErrorCode());
      return false;
    }
  }
  return Perform("GetHttp", url, false, nullptr, 0);
}

bool CHttpOperEx::PostHttp(const std::string& url, const char* body, int32_t bodyLength) {
  if (bodyLength < 0 || (body == nullptr && bodyLength > 0)) return false;
  CloseOutput();
  responseBody.clear();
  responseHeaders.clear();
  errorText.clear();
  m_writeError = ERROR_SUCCESS;
  InsertHeader("Host", HostHeaderOf(url));
  InsertHeader("Content-Length", FormatA("%d", bodyLength));
  return Perform("PostHttp", url, true, body, bodyLength);
}

bool CHttpOperEx::Perform(const char* operation, const std::string& url, bool post, const char* body,
                          int32_t bodyLength) {
  responseStatus = 0;
  proxyUsed.clear();
  proxySignInRequired = false;
  m_outOfMemory = false;
  bool done = false;
  char curlError[CURL_ERROR_SIZE] = "";
  CURLcode result = CURLE_FAILED_INIT;
  try {
    EnsureCurlReady();
    const std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
    if (!easy) throw std::runtime_error(FormatA("[CHttpOperEx][%s] curl_easy_init failure", operation));

    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, one hop at a time, so that each hop takes its own host's route.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CHttpOperEx::OnBody);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &CHttpOperEx::OnHeader);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(requestTimeout));
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeout));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(connectTimeout));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedLimitBytesPerSecond);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &CHttpOperEx::OnProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    // A transfer given up while its threaded resolver still waits on a name lookup is removed at
    // once instead of waiting for the lookup: the resolver thread is left to end by itself, so a
    // stopping worker (and the end of the installer) is not held by a slow name server.
    curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L);
    // Peer and host name checks stay at libcurl's defaults (on); the trusted roots are the
    // Windows store's, so no bundle file can be planted beside the program.
    curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, curlError);
    m_easy = handle;
    std::string hopUrl = url;
    bool hopPost = post;
    std::unique_ptr<curl_slist, SlistCleanup> headers;
    for (long redirects = 0;; ++redirects) {
      headers = HeaderListFor(m_requestHeaders, hopUrl, hopPost || !post);
      curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
      curl_easy_setopt(handle, CURLOPT_URL, hopUrl.c_str());
      // The caller's route is its address's; every other host of the chain gets the one the
      // system's settings give it, so a download host's redirect to a CDN goes the CDN's way.
      const ProxyRoute route =
          proxyRoute && OriginOf(hopUrl) == OriginOf(url) ? *proxyRoute : SystemProxyRouteFor(hopUrl);
      ApplyProxyRoute(handle, route);
      proxyUsed = route.kind == ProxyRoute::Kind::kProxy ? route.proxy : std::string();
      if (hopPost) {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body != nullptr ? body : "");
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(bodyLength));
      } else {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
      }
      m_redirectBody = false;
      result = PerformInterruptibly(handle);
      if (result != CURLE_OK) break;
      long hopStatus = 0;
      curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &hopStatus);
      const char* location = nullptr;
      curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
      if (!IsRedirectStatus(hopStatus) || location == nullptr || *location == '\0') break;
      if (redirects == kMaxRedirects) {
        result = CURLE_TOO_MANY_REDIRECTS;
        std::snprintf(curlError, sizeof curlError, "Maximum (%ld) redirects followed", kMaxRedirects);
        break;
      }
      if (!IsRedirectAllowed(hopUrl, location)) {
        result = CURLE_UNSUPPORTED_PROTOCOL;
        std::snprintf(curlError, sizeof curlError, "A redirect from %s to %s is not followed", hopUrl.c_str(),
                      location);
        break;
      }
      // As browsers do: a POST redirected by 301, 302 or 303 continues as a GET without its body.
      hopPost = hopPost && (hopStatus == kTemporaryRedirect || hopStatus == kPermanentRedirect);
      hopUrl = location;
    }
    long status = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) responseStatus = status;
    // A tunnel the proxy refused leaves its answer in the CONNECT code; a plain http request
    // through the proxy gets the 407 as its own status.
    long connectStatus = 0;
    curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
    proxySignInRequired = !proxyUsed.empty() && (connectStatus == kProxyAuthenticationRequired ||
                                                 responseStatus == kProxyAuthenticationRequired);
    RecordProxySignInNeeded(proxySignInRequired);
    done = result == CURLE_OK;
    // An answer whose headers' end was not seen is taken at its end.
    if (done && m_output && !m_answerTaken) done = TakeAnswer();
  } catch (...) {
    done = false;
  }
  m_easy = nullptr;
  // A file whose last bytes could not be written is not downloaded; a proxy's refusal is no
  // answer of the server.
  done = CloseOutput() && done && !proxySignInRequired;
  writeFailed = m_writeError != ERROR_SUCCESS;
  if (!done) {
    if (proxySignInRequired) {
      errorText = "the proxy " + proxyUsed + " requires sign-in (HTTP 407)";
    } else if (m_outOfMemory) {
      errorText = "out of memory for the response";
    } else if (rangeRefused) {
      errorText = FormatA("the server refused the range from byte %lld (HTTP status %ld)", resumeFrom, responseStatus);
    } else if (m_writeError != ERROR_SUCCESS) {
      errorText = SystemErrorText(m_writeError);
    } else {
      errorText = curlError[0] != '\0' ? curlError : curl_easy_strerror(result);
    }
  }
  return done;
}

size_t CHttpOperEx::OnBody(char* data, size_t size, size_t count, void* context) {
  auto* client = static_cast<CHttpOperEx*>(context);
  if (client == nullptr) return 0;
  const size_t bytes = size * count;
  // A redirect's own page belongs to no answer: the next hop's does.
  if (client->m_redirectBody) return bytes;
  if (client->m_output != nullptr) {
    if (!client->m_answerTaken && !client->TakeAnswer()) return 0;
    // An error page to a request that continues the file is read to its end and dropped.
    if (client->m_dropBody) return bytes;
    // A short write (a full disk) aborts the transfer instead of leaving a cut file that looks
    // downloaded.
    const size_t written = std::fwrite(data, 1, bytes, client->m_output.get());
    if (written != bytes && client->m_writeError == ERROR_SUCCESS) client->m_writeError = WriteErrorCode();
    if (client->bodyDigest != nullptr) client->bodyDigest->Update(data, written);
    client->outputBytes += static_cast<long long>(written);
    return written;
  }
  try {
    client->responseBody.append(data, bytes);
  } catch (...) {
    // Out of memory: libcurl's C frames cannot carry an exception, so the transfer fails instead.
    client->m_outOfMemory = true;
    return 0;
  }
  return bytes;
}

size_t CHttpOperEx::OnHeader(char* data, size_t size, size_t count, void* context) {
  auto* client = static_cast<CHttpOperEx*>(context);
  if (client == nullptr) return 0;
  const size_t bytes = size * count;
  try {
    client->responseHeaders.append(data, bytes);
  } catch (...) {
    client->m_outOfMemory = true;
    return 0;
  }
  // What the file holds is decided as soon as the final answer's headers end: an answer cut off
  // before its first body byte has then already said whether the kept bytes are still the file's.
  if (!IsHeaderEnd(data, bytes)) return bytes;
  client->m_redirectBody = client->IsRedirectBlock();
  if (client->m_output != nullptr && !client->m_answerTaken && client->IsFinalAnswerBlock() && !client->TakeAnswer()) {
    return 0;
  }
  return bytes;
}

bool CHttpOperEx::IsFinalAnswerBlock() const {
  long status = 0;
  curl_easy_getinfo(static_cast<CURL*>(m_easy), CURLINFO_RESPONSE_CODE, &status);
  // A proxy's answer to CONNECT is no status of the server's: libcurl keeps it apart (0 here).
  if (status == 0 || status != LastResponseStatus(responseHeaders)) return false;
  if (status / 100 == 1) return false;
  // A redirect is followed: the next response is the one that counts.
  return !IsRedirectBlock();
}

bool CHttpOperEx::IsRedirectBlock() const {
  return IsRedirectStatus(LastResponseStatus(responseHeaders)) &&
         !LastResponseHeader(responseHeaders, "Location").empty();
}

bool CHttpOperEx::TakeAnswer() {
  m_answerTaken = true;
  long status = 0;
  curl_easy_getinfo(static_cast<CURL*>(m_easy), CURLINFO_RESPONSE_CODE, &status);
  if (resumeFrom > 0) {
    switch (RangeAnswerOf(status, responseHeaders, resumeFrom, resumeValidator, resumeTotal)) {
      case RangeAnswer::kAppend:
        appended = true;
        answerValidator = resumeValidator;
        answerTotal = resumeTotal;
        return true;
      case RangeAnswer::kRefused:
        rangeRefused = true;
        return false;
      case RangeAnswer::kError:
        // The kept bytes stay as they are: an error page says nothing about them.
        m_dropBody = true;
        return true;
      case RangeAnswer::kWhole:
        break;
    }
    // The body is the whole file: the kept bytes go, and appending writes from the start.
    if (std::fflush(m_output.get()) != 0 || _chsize(_fileno(m_output.get()), 0) != 0) {
      if (m_writeError == ERROR_SUCCESS) m_writeError = WriteErrorCode();
      return false;
    }
    outputBytes = 0;
    if (bodyDigest != nullptr) bodyDigest->Reset();
  }
  if (status >= 200 && status <= 299) {
    startedAnew = true;
    answerValidator = RangeValidatorOf(responseHeaders);
    answerTotal = ContentLengthOf(responseHeaders);
  }
  return true;
}

int CHttpOperEx::OnProgress(void* context, int64_t downloadTotal, int64_t downloadNow, int64_t uploadTotal,
                            int64_t uploadNow) {
  auto* client = static_cast<CHttpOperEx*>(context);
  if (client == nullptr) return 0;
  // A continued file counts from its kept bytes, so the bar goes on where they end.
  const int64_t kept = client->appended ? client->resumeFrom : 0;
  if (downloadTotal > 0) {
    downloadTotal += kept;
    downloadNow += kept;
  }
  client->ReportProgress(TransferPercent(static_cast<double>(downloadTotal), static_cast<double>(downloadNow),
                                         static_cast<double>(uploadTotal), static_cast<double>(uploadNow)));
  // A worker being stopped abandons its transfer rather than being ended in the middle of it.
  return ThreadStopRequested() ? 1 : 0;
}
