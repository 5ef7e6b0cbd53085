// The system calls proxy auto-configuration is made of, as one replaceable set: the proxy
// resolver makes them through it, and a test gives the resolver its own to see how it asks.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <functional>

struct AutoProxyCalls {
  // WinHttpDetectAutoProxyConfigUrl: the address of the auto-config script automatic detection
  // finds (a GlobalAlloc'ed string the caller frees); FALSE with the last error when none.
  std::function<BOOL(DWORD detectFlags, LPWSTR* scriptUrl)> detectScript = WinHttpDetectAutoProxyConfigUrl;
  // WinHttpGetProxyForUrl: fetches and runs the script options name, in session, for url; FALSE
  // with the last error when it cannot.
  std::function<BOOL(HINTERNET session, LPCWSTR url, WINHTTP_AUTOPROXY_OPTIONS* options, WINHTTP_PROXY_INFO* info)>
      proxyForUrl = WinHttpGetProxyForUrl;
};
