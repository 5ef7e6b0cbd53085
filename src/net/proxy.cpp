// The proxy a request goes through, chosen the way the user's Windows settings say.
#include "net/proxy.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "log/log.h"
#include "net/auto_proxy_calls.h"
#include "util/scoped_handle.h"
#include "util/string_utils.h"
#include "util/system_info.h"
#include "util/thread_stop.h"

namespace {

// How often a worker waiting for a resolution looks at its stop request.
constexpr DWORD kStopPollMs = 100;

// No single step of a script's fetch (name lookup, connection, request, each read) waits longer
// than the whole bound: where the system honours the session's time-outs, a fetch the resolution
// gave up on ends soon after instead of after WinHTTP's defaults (an unbounded name lookup).
constexpr int kScriptStepTimeoutMs = static_cast<int>(kAutoConfigBoundMs);

constexpr wchar_t kConnectionsKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr wchar_t kWinHttpSettingsValue[] = L"WinHttpSettings";
// The flag of a WinHttpSettings value that sends requests through its proxy list.
constexpr DWORD kWinHttpSettingsProxyFlag = 2;

constexpr char kSettingsUnreadableLine[] = "[Proxy] %s: the proxy settings could not be read (%s); going direct";
constexpr char kSettingsUnreadableMachineLine[] =
    "[Proxy] %s: the proxy settings could not be read (%s); taking the machine setting";
constexpr char kPastBoundLine[] = "[Proxy] %s: the proxy auto-configuration gave no answer within %lu s; going on without it";
constexpr char kMachineSetting[] = "machine setting";

struct InternetHandleTraits {
  using Type = HINTERNET;
  static bool IsValid(Type h) { return h != nullptr; }
  static Type Invalid() { return nullptr; }
  static void Close(Type h) { WinHttpCloseHandle(h); }
};
using ScopedInternetHandle = ScopedHandle<InternetHandleTraits>;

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

enum class WaitEnd { kFinished, kStopped, kPastBound };

// Runs work on a thread of its own and waits for it to end, until deadline (GetTickCount64). A
// worker asked to stop stops waiting, and nobody waits past the deadline: the work then ends on
// its own thread later, on data it shares. Work due after the deadline is not started.
WaitEnd RunBounded(std::function<void()> work, ULONGLONG deadline) {
  if (GetTickCount64() >= deadline) return WaitEnd::kPastBound;
  const auto done = std::make_shared<ScopedKernelHandle>(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!*done) {
    work();
    return WaitEnd::kFinished;
  }
  try {
    std::thread([work, done] {
      work();
      SetEvent(done->get());
    }).detach();
  } catch (...) {
    // No thread to be had: wait the work out on this one.
    work();
    return WaitEnd::kFinished;
  }
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    const DWORD wait = now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(kStopPollMs, deadline - now));
    if (WaitForSingleObject(done->get(), wait) == WAIT_OBJECT_0) return WaitEnd::kFinished;
    if (ThreadStopRequested()) return WaitEnd::kStopped;
    if (wait == 0) return WaitEnd::kPastBound;
  }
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

ScriptAnswer AskScript(const AutoProxyCalls& calls, const std::wstring& url, const std::wstring& scriptUrl) {
  ScriptAnswer answer;
  const ScopedInternetHandle session(
      WinHttpOpen(L"QORMiniSetup", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) {
    answer.error = GetLastError();
    return answer;
  }
  WinHttpSetTimeouts(session.get(), kScriptStepTimeoutMs, kScriptStepTimeoutMs, kScriptStepTimeoutMs,
                     kScriptStepTimeoutMs);
  WINHTTP_AUTOPROXY_OPTIONS options{};
  options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
  options.lpszAutoConfigUrl = scriptUrl.c_str();
  // The user's logon goes only to a script host that refuses the fetch without it: a host named
  // by automatic detection may be anyone's on an untrusted network, and a fetch that needs no
  // sign-in should offer none.
  options.fAutoLogonIfChallenged = FALSE;
  WINHTTP_PROXY_INFO info{};
  BOOL asked = calls.proxyForUrl(session.get(), url.c_str(), &options, &info);
  if (!asked && GetLastError() == ERROR_WINHTTP_LOGIN_FAILURE) {
    options.fAutoLogonIfChallenged = TRUE;
    info = WINHTTP_PROXY_INFO{};
    asked = calls.proxyForUrl(session.get(), url.c_str(), &options, &info);
  }
  if (asked) {
    answer.answered = true;
    if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && info.lpszProxy != nullptr) answer.proxy = info.lpszProxy;
    if (info.lpszProxyBypass != nullptr) answer.bypass = info.lpszProxyBypass;
    GlobalFree(info.lpszProxy);
    GlobalFree(info.lpszProxyBypass);
  } else {
    answer.error = GetLastError();
  }
  return answer;
}

std::string ErrorText(DWORD error) {
  const char* name = "";
  switch (error) {
    case ERROR_WINHTTP_AUTODETECTION_FAILED: name = ": nothing found"; break;
    case ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT: name = ": the script could not be downloaded"; break;
    case ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT: name = ": the script failed"; break;
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: name = ": the script's address has an unknown scheme"; break;
    case ERROR_WINHTTP_LOGIN_FAILURE: name = ": the script's host refused the sign-in"; break;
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

// The route the machine's WinHTTP proxy gives for one address; how names that source.
ProxyRoute MachineRoute(const MachineProxySetting& machine, const UrlParts& url, std::string& how) {
  const ProxyRoute route = ManualRoute(machine.proxy, machine.bypass, url, how);
  how = route.kind == ProxyRoute::Kind::kProxy ? std::string(kMachineSetting) : std::string(kMachineSetting) + ": " + how;
  return route;
}

uint32_t LittleEndianDword(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  return value;
}

// The length-counted ANSI string at offset, moving offset past it; false when it runs past the end.
bool CountedString(const std::string& bytes, size_t& offset, std::wstring& text) {
  if (bytes.size() - offset < 4) return false;
  const uint32_t length = LittleEndianDword(bytes, offset);
  offset += 4;
  if (length > bytes.size() - offset) return false;
  text = AnsiToWide(bytes.substr(offset, length));
  offset += length;
  return true;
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

std::optional<MachineProxySetting> ParseWinHttpSettings(const std::string& bytes) {
  // Version, change counter and flags come first.
  constexpr size_t kHeaderSize = 12;
  if (bytes.size() < kHeaderSize) return std::nullopt;
  const uint32_t flags = LittleEndianDword(bytes, 8);
  size_t offset = kHeaderSize;
  MachineProxySetting setting;
  if (!CountedString(bytes, offset, setting.proxy)) return std::nullopt;
  // The reset value ends with the bypass list's length; a value cut after the proxy list has none.
  if (offset < bytes.size() && !CountedString(bytes, offset, setting.bypass)) return std::nullopt;
  if ((flags & kWinHttpSettingsProxyFlag) == 0) setting.proxy.clear();
  return setting;
}

MachineProxySetting ReadMachineProxySetting() {
  DWORD type = 0;
  DWORD size = 0;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kConnectionsKey, kWinHttpSettingsValue, RRF_RT_REG_BINARY, &type, nullptr,
                   &size) != ERROR_SUCCESS) {
    return {};
  }
  std::string bytes(size, '\0');
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kConnectionsKey, kWinHttpSettingsValue, RRF_RT_REG_BINARY, &type,
                   bytes.data(), &size) != ERROR_SUCCESS) {
    return {};
  }
  bytes.resize(size);
  const std::optional<MachineProxySetting> decoded = ParseWinHttpSettings(bytes);
  if (decoded && decoded->proxy.empty()) return {};
  MachineProxySetting setting;
  WINHTTP_PROXY_INFO info{};
  if (WinHttpGetDefaultProxyConfiguration(&info)) {
    if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && info.lpszProxy != nullptr) {
      setting.proxy = info.lpszProxy;
      if (info.lpszProxyBypass != nullptr) setting.bypass = info.lpszProxyBypass;
    }
    GlobalFree(info.lpszProxy);
    GlobalFree(info.lpszProxyBypass);
  }
  if (setting.proxy.empty() && decoded) setting = *decoded;
  return setting;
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

CProxyResolver::CProxyResolver() : m_calls(std::make_shared<const AutoProxyCalls>()) {}

CProxyResolver::CProxyResolver(std::shared_ptr<const AutoProxyCalls> calls) : m_calls(std::move(calls)) {}

CProxyResolver::~CProxyResolver() = default;

std::wstring CProxyResolver::DetectedScriptUrl(ULONGLONG deadline, bool& pastBound) {
  {
    const std::lock_guard<std::mutex> hold(m_lock);
    if (m_detectionDone) return m_detectedScriptUrl;
  }
  auto found = std::make_shared<std::wstring>();
  auto error = std::make_shared<DWORD>(ERROR_SUCCESS);
  const std::shared_ptr<const AutoProxyCalls> calls = m_calls;
  const WaitEnd end = RunBounded(
      [found, error, calls] {
        LPWSTR url = nullptr;
        if (calls->detectScript(WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A, &url) &&
            url != nullptr) {
          *found = url;
        } else {
          *error = GetLastError();
        }
        GlobalFree(url);
      },
      deadline);
  if (end == WaitEnd::kStopped) return L"";
  const std::lock_guard<std::mutex> hold(m_lock);
  if (end == WaitEnd::kPastBound) {
    // Each address would wait out the bound again on a network whose detection hangs.
    pastBound = true;
    m_detectionDone = true;
    return m_detectedScriptUrl;
  }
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

ProxyRoute CProxyResolver::RouteFor(const std::string& url) {
  const UrlParts parts = SplitUrl(url);
  const std::string key = parts.scheme + "://" + parts.host + ":" + std::to_string(parts.port);
  {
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
      const std::string error = ErrorText(GetLastError());
      const MachineProxySetting machine = ReadMachineProxySetting();
      if (machine.proxy.empty()) {
        LogWarn(kSettingsUnreadableLine, key.c_str(), error.c_str());
        how = "settings unreadable";
      } else {
        LogWarn(kSettingsUnreadableMachineLine, key.c_str(), error.c_str());
        route = MachineRoute(machine, parts, how);
      }
    } else {
      const std::wstring manualProxy = config.lpszProxy != nullptr ? config.lpszProxy : L"";
      const std::wstring manualBypass = config.lpszProxyBypass != nullptr ? config.lpszProxyBypass : L"";
      std::wstring scriptUrl = config.lpszAutoConfigUrl != nullptr ? config.lpszAutoConfigUrl : L"";
      const bool autoDetect = config.fAutoDetect != FALSE;
      FreeIeConfig(config);
      const ULONGLONG deadline = GetTickCount64() + kAutoConfigBoundMs;
      bool pastBound = false;
      // Windows tries automatic detection first, then the configured script, then the manual proxy.
      std::wstring detected;
      if (autoDetect) detected = DetectedScriptUrl(deadline, pastBound);
      bool decided = false;
      for (const std::wstring& script : {detected, scriptUrl}) {
        if (script.empty() || decided || pastBound) continue;
        auto answer = std::make_shared<ScriptAnswer>();
        const std::wstring wideUrl = Utf8ToWide(url);
        const std::shared_ptr<const AutoProxyCalls> calls = m_calls;
        const WaitEnd end =
            RunBounded([answer, calls, wideUrl, script] { *answer = AskScript(*calls, wideUrl, script); }, deadline);
        if (end == WaitEnd::kStopped) return route;  // Stopping: no request follows.
        if (end == WaitEnd::kPastBound) {
          pastBound = true;
        } else if (answer->answered) {
          decided = true;
          if (answer->proxy.empty() || IsProxyBypassed(answer->bypass, parts.scheme, parts.host, parts.port)) {
            how = "the auto-config script " + WideToUtf8(script) + " answered DIRECT";
          } else {
            route = ManualRoute(answer->proxy, answer->bypass, parts, how);
            if (route.kind == ProxyRoute::Kind::kProxy) how = "from the auto-config script " + WideToUtf8(script);
          }
        } else {
          LogWarn("[Proxy] %s: the auto-config script %s gave no answer (%s)", key.c_str(),
                  WideToUtf8(script).c_str(), ErrorText(answer->error).c_str());
        }
      }
      if (pastBound) LogWarn(kPastBoundLine, key.c_str(), static_cast<unsigned long>(kAutoConfigBoundMs / 1000));
      // A route source of the user's: a manual proxy, a script's address, a script detection found.
      const bool userSource = !manualProxy.empty() || !scriptUrl.empty() || !detected.empty();
      MachineProxySetting machine;
      if (!userSource) machine = ReadMachineProxySetting();
      if (!decided && !manualProxy.empty()) {
        route = ManualRoute(manualProxy, manualBypass, parts, how);
        if (route.kind == ProxyRoute::Kind::kProxy) how = "manual setting";
      } else if (!decided && !machine.proxy.empty()) {
        route = MachineRoute(machine, parts, how);
      } else if (!decided) {
        how = "no proxy set";
      }
    }
  }

  const std::lock_guard<std::mutex> hold(m_lock);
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
