// The proxy a request goes through, chosen the way the user's Windows settings say: the settings
// of Internet Options as WinHTTP reads them (automatic detection, an auto-config script, a manual
// proxy with its bypass list), unless the environment names a proxy the way libcurl reads it.
#pragma once

#include <map>
#include <mutex>
#include <string>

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
class CProxyResolver {
 public:
  ProxyRoute RouteFor(const std::string& url);

 private:
  // The auto-config script's address that automatic detection found; empty when none.
  std::wstring DetectedScriptUrl();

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

// Whether the environment names a proxy for scheme the way libcurl reads it (http_proxy for http;
// https_proxy or HTTPS_PROXY for https; all_proxy or ALL_PROXY for both), so libcurl decides.
bool EnvironmentNamesProxy(const std::string& scheme);

// Whether the calling thread's last request was refused by its proxy with 407: the proxy wants a
// sign-in. The HTTP client records it after every request.
bool LastRequestNeededProxySignIn();
void RecordProxySignInNeeded(bool needed);
