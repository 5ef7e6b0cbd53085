// The proxy a request goes through, chosen the way the user's Windows settings say: the settings
// of Internet Options as WinHTTP reads them (automatic detection, an auto-config script, a manual
// proxy with its bypass list), then the machine's WinHTTP proxy, unless the environment names a
// proxy the way libcurl reads it.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct AutoProxyCalls;  // net/auto_proxy_calls.h

// How long the auto-configuration of one address may take in all: automatic detection and the
// fetch and run of each script. An unattended install has nobody to ask it to stop, so a script
// served slowly or a detected script host that never answers would hold it for good; past the
// bound the resolution goes on as if the auto-configuration gave no answer.
constexpr DWORD kAutoConfigBoundMs = 10000;

// How one host is reached.
struct ProxyRoute {
  enum class Kind {
    kDirect,       // no proxy
    kProxy,        // through proxy
    kEnvironment,  // libcurl's environment variables decide (http_proxy, https_proxy, no_proxy)
  };
  Kind kind = Kind::kEnvironment;
  std::string proxy;  // "http://host:port" (or another scheme the setting names) for kProxy
};

// Resolves routes and keeps them: one resolution per scheme, host and port for the object's life,
// one look for an auto-config script on the network (automatic detection) per object. Safe on
// any thread. A worker asked to stop while a resolution runs stops waiting for it and goes direct.
//
// The order, as WinHTTP has it: the script automatic detection finds, the configured script, the
// manual proxy. A script is fetched without the user's logon; only when its host refuses that
// (ERROR_WINHTTP_LOGIN_FAILURE) is it fetched once more offering the logon. The auto-configuration
// of one address gets kAutoConfigBoundMs in all; past it (one WARN line) the manual proxy is used,
// or the connection goes direct, and that route is kept like any other. Detection that did not
// end within the bound counts as finding nothing for the object's life.
//
// The machine's WinHTTP proxy (see ReadMachineProxySetting) is used only when the user's settings
// give no route source at all: no manual proxy, no script's address, and automatic detection off
// or finding no script; or when they cannot be read. That is the case of an account without
// Internet Options of its own, such as LocalSystem, which deployment tools run installers as:
// its settings read as automatic detection alone. A script that answers, or one named but not
// to be had, is a source: the machine's proxy is not used then.
class CProxyResolver {
 public:
  CProxyResolver();
  // With the auto-configuration calls calls instead of the system's.
  explicit CProxyResolver(std::shared_ptr<const AutoProxyCalls> calls);
  ~CProxyResolver();
  CProxyResolver(const CProxyResolver&) = delete;
  CProxyResolver& operator=(const CProxyResolver&) = delete;

  ProxyRoute RouteFor(const std::string& url);

 private:
  // The auto-config script's address that automatic detection found; empty when none, or when
  // detection did not end by deadline (GetTickCount64) or the worker was asked to stop (pastBound
  // set for the former).
  std::wstring DetectedScriptUrl(ULONGLONG deadline, bool& pastBound);

  std::shared_ptr<const AutoProxyCalls> m_calls;
  std::mutex m_lock;
  std::map<std::string, ProxyRoute> m_routes;
  bool m_detectionDone = false;
  std::wstring m_detectedScriptUrl;
};

// The process's resolver, which every request uses: the route for url's scheme, host and port,
// resolved on the first request to it and logged once.
ProxyRoute SystemProxyRouteFor(const std::string& url);

// The proxy a Windows proxy list names for scheme ("http" or "https"), as a libcurl proxy
// address: the list is "host:port" for every scheme, or "http=host:port;https=host:port;
// socks=host:port" per scheme (";" or blanks between entries). A scheme's own entry comes first,
// then an entry for every scheme, then a SOCKS entry; without one of them, "" (direct). An entry
// without a port gets 80, as Windows gives it.
std::string ProxyForScheme(const std::wstring& proxyList, const std::string& scheme);

// Whether a Windows bypass list ("*.corp.example;10.*;<local>", ";" or blanks between entries,
// "*" matching any run of characters, an entry optionally with a scheme and a port) names host.
// "<local>" names every host without a dot.
bool IsProxyBypassed(const std::wstring& bypassList, const std::string& scheme, const std::string& host, int port);

// The machine-wide WinHTTP proxy (netsh winhttp set proxy): a proxy list and bypass list in the
// forms ProxyForScheme and IsProxyBypassed read. An empty proxy list: none set.
struct MachineProxySetting {
  std::wstring proxy;
  std::wstring bypass;
};

// Decodes the value Windows keeps the machine's WinHTTP proxy in ("WinHttpSettings", binary, of
// HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Internet Settings\Connections): a version, not
// judged (0x18 in the value "netsh winhttp reset proxy" leaves, 0x28 is met as well), a change
// counter, flags (1 direct, 2 through the proxy), then the proxy list and the bypass list, each an
// ANSI string after its 32-bit length. Without the proxy flag the proxy list is empty. Nothing
// when the bytes are too short or a length runs past them.
std::optional<MachineProxySetting> ParseWinHttpSettings(const std::string& bytes);

// The machine's WinHTTP proxy as this process's WinHTTP reads it (WinHttpGetDefaultProxyConfiguration,
// in the process's registry view), with the value deciding whether there is one: none when the
// value is missing or says direct (Wine's WinHTTP answers the http_proxy variable then, which
// Windows never does). Where WinHTTP names no proxy for a value that names one (Wine's reads only
// the 0x18 version), the value's own decoding is used. None when nothing can be read.
MachineProxySetting ReadMachineProxySetting();

// Whether the environment names a proxy for scheme the way libcurl reads it (http_proxy for http;
// https_proxy or HTTPS_PROXY for https; all_proxy or ALL_PROXY for both), so libcurl decides.
bool EnvironmentNamesProxy(const std::string& scheme);

// Whether the calling thread's last request was refused by its proxy with 407: the proxy wants a
// sign-in. The HTTP client records it after every request.
bool LastRequestNeededProxySignIn();
void RecordProxySignInNeeded(bool needed);
