// The proxy a request goes through, chosen the way the user's Windows settings say.
#include "net/proxy.h"

#include <windows.h>
#include <winhttp.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "log/log.h"
#include "util/scoped_handle.h"
#include "util/string_utils.h"
#include "util/system_info.h"
#include "util/thread_stop.h"

namespace {

// How often a worker waiting for a resolution looks at its stop request.
constexpr DWORD kStopPollMs = 100;

// The pieces of an address that decide its route; path and query are dropped, so addresses
// differing only there give equal parts.
struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, IPv6 addresses without brackets
  int port = 0;
};

// Changes A to Z alone, whatever the locale, so the bytes of UTF-8 text outside ASCII pass through
// untouched.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

UrlParts SplitUrl(const std::string& url) {
  UrlParts parts;
  const size_t schemeEnd = url.find("://");
  size_t start = 0;
  if (schemeEnd != std::string::npos) {
    parts.scheme = Lower(url.substr(0, schemeEnd));
    start = schemeEnd + 3;
  }
  // The authority ends at the first "/", "?" or "#". With none of them the count wraps to a huge
  // value, which substr cuts to the rest of the text.
  std::string authority = url.substr(start, url.find_first_of("/?#", start) - start);
  // The last "@" ends the user name and password, so one that itself contains "@" is still removed
  // whole: "a@b@host" leaves "host".
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  std::string portText;
  // An IPv6 address has colons of its own, so its port is looked for only right after the "]". In
  // "[::1]:8443" the bracket is at 4, the host is the 3 characters from 1, and the port text
  // starts at 6.
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    parts.host = authority.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (close != std::string::npos && close + 1 < authority.size() && authority[close + 1] == ':') {
      portText = authority.substr(close + 2);
    }
  } else {
    const size_t colon = authority.find(':');
    parts.host = authority.substr(0, colon);
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
  }
  parts.host = Lower(parts.host);
  // An empty port, as in "host:", counts as none and gets the scheme's default. Text that does not
  // start with a number gives 0.
  parts.port = portText.empty() ? (parts.scheme == "https" ? 443 : 80) : std::atoi(portText.c_str());
  return parts;
}

// The entries of a Windows proxy or bypass list: separated by ";" or white space, none empty.
std::vector<std::string> ListEntries(const std::wstring& list) {
  std::vector<std::string> entries;
  std::string entry;
  for (const wchar_t c : list) {
    if (c == L';' || c == L' ' || c == L'\t' || c == L'\r' || c == L'\n') {
      // Entries come out in lower case, so the callers can compare them with a lower-case scheme
      // or host directly. The check for empty absorbs runs of separators such as "; ".
      if (!entry.empty()) entries.push_back(Lower(entry));
      entry.clear();
    } else {
      // The prefix tests and host matching work on bytes; a character outside ASCII becomes "?",
      // which WildcardMatch treats as an ordinary character, not as a wildcard.
      entry += static_cast<char>(c < 0x80 ? c : '?');
    }
  }
  // The last entry usually has no separator behind it and would be lost without this.
  if (!entry.empty()) entries.push_back(Lower(entry));
  return entries;
}

// "host:port" of a proxy entry as libcurl takes it: a scheme the entry names stays, http:// is
// added otherwise, and an entry without a port gets 80.
std::string ProxyAddress(std::string entry, const char* defaultScheme) {
  std::string scheme = defaultScheme;
  const size_t schemeEnd = entry.find("://");
  if (schemeEnd != std::string::npos) {
    scheme = entry.substr(0, schemeEnd);
    entry.erase(0, schemeEnd + 3);
  }
  while (!entry.empty() && entry.back() == '/') entry.pop_back();
  const size_t bracket = entry.rfind(']');
  const size_t colon = entry.rfind(':');
  const bool hasPort = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
  return scheme + "://" + entry + (hasPort ? "" : ":80");
}

// Whether text matches pattern, where "*" stands for any run of characters.
bool WildcardMatch(const char* pattern, const char* text) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*text != '\0') {
    // Tested before plain equality, so that a "*" in the text cannot use up the pattern's star as
    // a literal. The star starts out matching nothing.
    if (*pattern == '*') {
      star = pattern++;
      resume = text;
    } else if (*pattern == *text) {
      ++pattern;
      ++text;
    } else if (star != nullptr) {
      pattern = star + 1;
      text = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // With the text used up, a match needs the pattern used up too, apart from trailing stars, which
  // may stand for nothing.
  return *pattern == '\0';
}

// WinHTTP allocates these strings and leaves them to the caller to free. The pointers dangle
// afterwards, so whatever is needed must be copied first, as RouteFor does.
void FreeIeConfig(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG& config) {
  GlobalFree(config.lpszAutoConfigUrl);
  GlobalFree(config.lpszProxy);
  GlobalFree(config.lpszProxyBypass);
}

// Runs work on a thread of its own and waits for it to end. A worker asked to stop stops waiting
// (the work ends on its own thread later, on data it shares); false then.
bool RunWaitingUnlessStopped(std::function<void()> work) {
  // Owned jointly with the working thread: a waiter that gives up returns while that thread still
  // has to signal the event, so the handle must outlive this call. For the same reason work must
  // capture by value or through shared pointers, not by reference to the caller's locals.
  const auto done = std::make_shared<ScopedKernelHandle>(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // Without an event there is nothing to wait on, so the work runs here to its end and a stop
  // request cannot cut it short.
  if (!*done) {
    work();
    return true;
  }
  try {
    std::thread([work, done] {
      work();
      SetEvent(done->get());
    }).detach();
  } catch (...) {
    // No thread to be had: wait the work out on this one.
    work();
    return true;
  }
  // The stop request is looked at on the waiting thread, after each interval that passes without
  // the signal. Work done within the first 100 ms therefore returns true even when a stop is
  // pending.
  while (WaitForSingleObject(done->get(), kStopPollMs) == WAIT_TIMEOUT) {
    if (ThreadStopRequested()) return false;
  }
  return true;
}

// The outcome of asking WinHTTP for the proxy of one address through an auto-config script.
struct ScriptAnswer {
  // True for DIRECT as well, which is an answer with an empty proxy; false means the script gave
  // none, and error tells why.
  bool answered = false;
  DWORD error = ERROR_SUCCESS;
  std::wstring proxy;   // empty: DIRECT
  std::wstring bypass;  // what the answer names besides
};

// Blocks while WinHTTP fetches and runs the script, which is why RouteFor calls it through
// RunWaitingUnlessStopped.
ScriptAnswer AskScript(const std::wstring& url, const std::wstring& scriptUrl) {
  ScriptAnswer answer;
  HINTERNET session =
      WinHttpOpen(L"QORMiniSetup", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == nullptr) {
    answer.error = GetLastError();
    return answer;
  }
  WINHTTP_AUTOPROXY_OPTIONS options{};
  // Names the script explicitly and asks for no detection here; DetectedScriptUrl does that
  // separately and keeps its result.
  options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
  options.lpszAutoConfigUrl = scriptUrl.c_str();
  // A script behind an address that asks for the user's logon gets it, as the browser's does.
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info{};
  if (WinHttpGetProxyForUrl(session, url.c_str(), &options, &info)) {
    answer.answered = true;
    if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && info.lpszProxy != nullptr) answer.proxy = info.lpszProxy;
    if (info.lpszProxyBypass != nullptr) answer.bypass = info.lpszProxyBypass;
    // The caller owns both strings of a successful answer; they are freed once copied into answer.
    GlobalFree(info.lpszProxy);
    GlobalFree(info.lpszProxyBypass);
  } else {
    // Read before the session is closed, since that call may overwrite the thread's last error.
    answer.error = GetLastError();
  }
  WinHttpCloseHandle(session);
  return answer;
}

std::string ErrorText(DWORD error) {
  const char* name = "";
  switch (error) {
    case ERROR_WINHTTP_AUTODETECTION_FAILED: name = ": nothing found"; break;
    case ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT: name = ": the script could not be downloaded"; break;
    case ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT: name = ": the script failed"; break;
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: name = ": the script's address has an unknown scheme"; break;
    default: break;
  }
  return FormatA("error %lu%s", static_cast<unsigned long>(error), name);
}

// The route a Windows proxy list and bypass list give for one address.
ProxyRoute ManualRoute(const std::wstring& proxyList, const std::wstring& bypassList, const UrlParts& url,
                       std::string& how) {
  ProxyRoute route;
  route.kind = ProxyRoute::Kind::kDirect;
  // The bypass list goes first, so a bypassed host goes direct even when the list names a proxy
  // for its scheme. how is filled for the direct outcomes alone; for a proxy the caller says where
  // it came from.
  if (IsProxyBypassed(bypassList, url.scheme, url.host, url.port)) {
    how = "in the bypass list";
    return route;
  }
  route.proxy = ProxyForScheme(proxyList, url.scheme);
  if (route.proxy.empty()) {
    how = "no proxy for " + url.scheme;
    return route;
  }
  route.kind = ProxyRoute::Kind::kProxy;
  return route;
}

std::string Describe(const ProxyRoute& route) {
  switch (route.kind) {
    case ProxyRoute::Kind::kDirect:
      return "direct";
    case ProxyRoute::Kind::kProxy:
      return "through proxy " + route.proxy;
    case ProxyRoute::Kind::kEnvironment:
      break;
  }
  return "as the environment's proxy variables say";
}

}  // namespace

std::string ProxyForScheme(const std::wstring& proxyList, const std::string& scheme) {
  std::string own;
  std::string every;
  std::string socks;
  const std::string prefix = Lower(scheme) + "=";
  for (const std::string& entry : ListEntries(proxyList)) {
    const size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      if (every.empty()) every = entry;
    } else if (entry.compare(0, prefix.size(), prefix) == 0) {
      if (own.empty()) own = entry.substr(prefix.size());
    } else if (entry.compare(0, 6, "socks=") == 0) {
      if (socks.empty()) socks = entry.substr(6);
    }
  }
  // "http" is how the proxy itself is spoken to, also when the entry serves https addresses.
  if (!own.empty()) return ProxyAddress(own, "http");
  if (!every.empty()) return ProxyAddress(every, "http");
  // With socks4a the proxy resolves the host name, not this machine.
  if (!socks.empty()) return ProxyAddress(socks, "socks4a");
  return "";
}

// The first entry that fits decides. "*.corp.com:8080" fits "a.corp.com" on port 8080, but neither
// another port nor the bare "corp.com", which lacks the dot.
bool IsProxyBypassed(const std::wstring& bypassList, const std::string& scheme, const std::string& host, int port) {
  const std::string lowerHost = Lower(host);
  const std::string lowerScheme = Lower(scheme);
  for (std::string entry : ListEntries(bypassList)) {
    if (entry == "<local>") {
      // Local means a plain name: a dot rules out domain names and IPv4 addresses, a colon rules
      // out IPv6 ones.
      if (lowerHost.find('.') == std::string::npos && lowerHost.find(':') == std::string::npos) return true;
      continue;
    }
    const size_t schemeEnd = entry.find("://");
    if (schemeEnd != std::string::npos) {
      if (entry.compare(0, schemeEnd, lowerScheme) != 0) continue;
      entry.erase(0, schemeEnd + 3);
    }
    const size_t colon = entry.rfind(':');
    // Exactly one colon and no bracket marks a port; an entry with several colons, such as
    // "fe80::1", is matched whole as an address.
    if (colon != std::string::npos && entry.find(']') == std::string::npos &&
        entry.find(':') == colon) {
      if (std::atoi(entry.c_str() + colon + 1) != port) continue;
      entry.erase(colon);
    }
    if (WildcardMatch(entry.c_str(), lowerHost.c_str())) return true;
  }
  return false;
}

bool EnvironmentNamesProxy(const std::string& scheme) {
  // A variable that is set but empty counts as not set.
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
  };
  if (set("all_proxy") || set("ALL_PROXY")) return true;
  // libcurl reads http_proxy in lower case only: the upper-case one can be set by a web server
  // from a request's "Proxy:" header.
  if (scheme == "http") return set("http_proxy");
  if (scheme == "https") return set("https_proxy") || set("HTTPS_PROXY");
  return false;
}

// Detection runs once and its result is kept, finding nothing included, so later addresses do not
// wait for it again. Takes m_lock itself, so a caller must not hold it.
std::wstring CProxyResolver::DetectedScriptUrl() {
  {
    const std::lock_guard<std::mutex> hold(m_lock);
    if (m_detectionDone) return m_detectedScriptUrl;
  }
  // Shared with the work, which may still write here after a stopped caller has returned.
  auto found = std::make_shared<std::wstring>();
  auto error = std::make_shared<DWORD>(ERROR_SUCCESS);
  const bool finished = RunWaitingUnlessStopped([found, error] {
    LPWSTR url = nullptr;
    if (WinHttpDetectAutoProxyConfigUrl(WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A, &url) &&
        url != nullptr) {
      *found = url;
    } else {
      *error = GetLastError();
    }
    GlobalFree(url);
  });
  // Leaves m_detectionDone unset, so a later call detects again instead of taking the interruption
  // for "no script".
  if (!finished) return L"";
  const std::lock_guard<std::mutex> hold(m_lock);
  // The lock is free during detection, so several threads may detect at once. The first to get
  // here stores and logs its result, and the others return that one.
  if (!m_detectionDone) {
    m_detectionDone = true;
    m_detectedScriptUrl = *found;
    if (found->empty()) {
      // The usual answer on a network without one, not a fault.
      LogNotice("[Proxy] automatic detection found no proxy auto-config script (%s)", ErrorText(*error).c_str());
    } else {
      LogNotice("[Proxy] automatic detection found the proxy auto-config script %s", WideToUtf8(*found).c_str());
    }
  }
  return m_detectedScriptUrl;
}

// Works out a route once per scheme, host and port and keeps it. The environment's variables come
// before the Windows settings; among those, a source that gives no answer passes the choice to the
// next, and if none decides the route is direct.
ProxyRoute CProxyResolver::RouteFor(const std::string& url) {
  const UrlParts parts = SplitUrl(url);
  const std::string key = parts.scheme + "://" + parts.host + ":" + std::to_string(parts.port);
  {
    // Held for the lookup alone: the steps below may take seconds, and DetectedScriptUrl locks the
    // same mutex.
    const std::lock_guard<std::mutex> hold(m_lock);
    const auto known = m_routes.find(key);
    if (known != m_routes.end()) return known->second;
  }

  ProxyRoute route;
  std::string how;
  if (EnvironmentNamesProxy(parts.scheme)) {
    route.kind = ProxyRoute::Kind::kEnvironment;
  } else {
    route.kind = ProxyRoute::Kind::kDirect;
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) {
      LogWarn("[Proxy] %s: the proxy settings could not be read (%s); going direct", key.c_str(),
              ErrorText(GetLastError()).c_str());
      how = "settings unreadable";
    } else {
      const std::wstring manualProxy = config.lpszProxy != nullptr ? config.lpszProxy : L"";
      const std::wstring manualBypass = config.lpszProxyBypass != nullptr ? config.lpszProxyBypass : L"";
      std::wstring scriptUrl = config.lpszAutoConfigUrl != nullptr ? config.lpszAutoConfigUrl : L"";
      const bool autoDetect = config.fAutoDetect != FALSE;
      FreeIeConfig(config);
      // Windows tries automatic detection first, then the configured script, then the manual proxy.
      std::wstring detected;
      if (autoDetect) detected = DetectedScriptUrl();
      bool decided = false;
      for (const std::wstring& script : {detected, scriptUrl}) {
        // An empty address means that source is not configured. Once a script has answered, the
        // remaining one is not asked.
        if (script.empty() || decided) continue;
        auto answer = std::make_shared<ScriptAnswer>();
        const std::wstring wideUrl = Utf8ToWide(url);
        if (!RunWaitingUnlessStopped([answer, wideUrl, script] { *answer = AskScript(wideUrl, script); })) {
          return route;  // Stopping: no request follows.
        }
        if (answer->answered) {
          // DIRECT is a decision too: it keeps the manual proxy from being used, and route is
          // still the direct one set above.
          decided = true;
          if (answer->proxy.empty() || IsProxyBypassed(answer->bypass, parts.scheme, parts.host, parts.port)) {
            how = "the auto-config script " + WideToUtf8(script) + " answered DIRECT";
          } else {
            route = ManualRoute(answer->proxy, answer->bypass, parts, how);
            // When ManualRoute found no proxy for the scheme, its own reason stays in how for the
            // log.
            if (route.kind == ProxyRoute::Kind::kProxy) how = "from the auto-config script " + WideToUtf8(script);
          }
        } else {
          LogWarn("[Proxy] %s: the auto-config script %s gave no answer (%s)", key.c_str(),
                  WideToUtf8(script).c_str(), ErrorText(answer->error).c_str());
        }
      }
      if (!decided && !manualProxy.empty()) {
        route = ManualRoute(manualProxy, manualBypass, parts, how);
        if (route.kind == ProxyRoute::Kind::kProxy) how = "manual setting";
      } else if (!decided) {
        how = "no proxy set";
      }
    }
  }

  const std::lock_guard<std::mutex> hold(m_lock);
  // Another thread may have stored a route for this key in the meantime. emplace keeps the earlier
  // one, so both callers get the same route and it is logged once.
  const auto [entry, inserted] = m_routes.emplace(key, route);
  if (inserted) {
    LogNotice("[Proxy] %s: %s%s%s%s", key.c_str(), Describe(route).c_str(), how.empty() ? "" : " (",
              how.c_str(), how.empty() ? "" : ")");
  }
  return entry->second;
}

namespace {
// One flag per thread, so requests running side by side do not mix their results: it has to be
// read on the thread that recorded it.
thread_local bool t_proxySignInNeeded = false;
}  // namespace

bool LastRequestNeededProxySignIn() { return t_proxySignInNeeded; }

void RecordProxySignInNeeded(bool needed) { t_proxySignInNeeded = needed; }

ProxyRoute SystemProxyRouteFor(const std::string& url) {
  // Created on the first call and shared by all threads that come through here, so they also share
  // its stored routes and detection result.
  static CProxyResolver resolver;
  return resolver.RouteFor(url);
}
