// The proxy a request goes through, chosen the way the user's Windows settings say.
#pragma once

#include <string>

// How one host is reached.
struct ProxyRoute {
  enum class Kind {
    kDirect,       // no proxy
    kProxy,        // through proxy
    kEnvironment,  // libcurl's environment variables decide (http_proxy, https_proxy, no_proxy)
  };
  Kind kind = Kind::kEnvironment;
  std::string proxy;  // "http://host:port" for kProxy
};

// The route for url's scheme and host, resolved once per process and kept; safe on any thread.
ProxyRoute SystemProxyRouteFor(const std::string& url);
