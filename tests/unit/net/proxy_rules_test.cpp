// Reading Windows proxy lists and bypass lists, and the value the machine's WinHTTP proxy is kept in.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "net/proxy.h"

namespace {

// Checks how a Windows proxy list is turned into one proxy address for a scheme, and how a bypass
// list decides whether a host goes direct. Each test walks a table of rows and passes the list
// text straight to the function, so the machine's own proxy settings play no part. The rows are
// independent of each other.
TEST(ProxyForSchemeTest, TakesTheSchemesEntryThenOneForEverySchemeThenSocks) {
  struct Case {
    const wchar_t* list;
    const char* scheme;
    const char* proxy;
  };
  // For https, "http=a:1;c:3" skips the http entry and falls to the bare c:3; with neither, a
  // socks entry serves as socks4a. A missing port becomes 80, and the colons inside [::1] are not
  // taken for one.
  const Case cases[] = {
      {L"proxy.corp:8080", "https", "http://proxy.corp:8080"},
      {L"proxy.corp", "http", "http://proxy.corp:80"},
      {L"http://Proxy.Corp:3128/", "https", "http://proxy.corp:3128"},
      {L"http=a:1;https=b:2", "https", "http://b:2"},
      {L"http=a:1 https=b:2", "http", "http://a:1"},
      {L"HTTPS=b:2;c:3", "https", "http://b:2"},
      {L"http=a:1;c:3", "https", "http://c:3"},
      {L"http=a:1", "https", ""},
      {L"ftp=f:21;socks=s:1080", "https", "socks4a://s:1080"},
      {L"[::1]:8080", "https", "http://[::1]:8080"},
      {L"[::1]", "https", "http://[::1]:80"},
      {L"", "https", ""},
      {L" ; ;", "https", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProxyForScheme(c.list, c.scheme), c.proxy) << testing::PrintToString(std::wstring(c.list)) << " "
                                                         << c.scheme;
  }
}

TEST(IsProxyBypassedTest, MatchesWildcardsLocalNamesSchemesAndPorts) {
  struct Case {
    const wchar_t* list;
    const char* scheme;
    const char* host;
    int port;
    bool bypassed;
  };
  const Case cases[] = {
      {L"*.qor.example", "https", "download.qor.example", 443, true},
      {L"*.qor.example", "https", "qor.example", 443, false},
      {L"qor.example", "https", "download.qor.example", 443, false},
      {L"QOR.example", "https", "qor.EXAMPLE", 443, true},
      {L"10.*;192.168.1.*", "http", "10.1.2.3", 80, true},
      {L"10.*;192.168.1.*", "http", "110.1.2.3", 80, false},
      {L"<local>", "https", "intranet", 443, true},
      {L"<local>", "https", "download.qor.example", 443, false},
      {L"https://*.qor.example", "https", "a.qor.example", 443, true},
      {L"https://*.qor.example", "http", "a.qor.example", 80, false},
      {L"*.qor.example:8443", "https", "a.qor.example", 8443, true},
      {L"*.qor.example:8443", "https", "a.qor.example", 443, false},
      {L"a*b*c", "https", "aXbYc", 443, true},
      {L"a*b*c", "https", "aXbYcd", 443, false},
      {L"", "https", "localhost", 443, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsProxyBypassed(c.list, c.scheme, c.host, c.port), c.bypassed)
        << testing::PrintToString(std::wstring(c.list)) << " " << c.scheme << "://" << c.host << ":" << c.port;
  }
}

// A WinHttpSettings value: version, change counter, flags, then the length-counted proxy and
// bypass lists.
std::string WinHttpSettings(uint32_t version, uint32_t flags, const std::string& proxy, const std::string& bypass) {
  auto dword = [](uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
    return bytes;
  };
  return dword(version) + dword(7) + dword(flags) + dword(static_cast<uint32_t>(proxy.size())) + proxy +
         dword(static_cast<uint32_t>(bypass.size())) + bypass;
}

TEST(ParseWinHttpSettingsTest, ReadsTheProxyTheValueSendsRequestsThrough) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::pair<std::wstring, std::wstring>> setting;  // proxy list, bypass list
  };
  const std::string proxied = WinHttpSettings(0x28, 3, "proxy.corp:8080", "<local>;*.corp");
  const Case cases[] = {
      {"a proxy and its bypass list", proxied, std::pair{L"proxy.corp:8080", L"<local>;*.corp"}},
      {"the older version", WinHttpSettings(0x18, 3, "http=a:1;https=b:2", ""),
       std::pair{L"http=a:1;https=b:2", L""}},
      {"the reset value", std::string("\x18\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\0\0\0\0", 20),
       std::pair{L"", L""}},
      {"a proxy list kept without the proxy flag", WinHttpSettings(0x28, 1, "proxy.corp:8080", "<local>"),
       std::pair{L"", L"<local>"}},
      {"cut after the proxy list", proxied.substr(0, 12 + 4 + 15), std::pair{L"proxy.corp:8080", L""}},
      {"a proxy list running past the end", proxied.substr(0, 12 + 4 + 14), std::nullopt},
      {"a bypass list running past the end", proxied.substr(0, proxied.size() - 1), std::nullopt},
      {"a bypass list's length cut short", proxied.substr(0, 12 + 4 + 15 + 2), std::nullopt},
      {"no proxy list's length", proxied.substr(0, 14), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<MachineProxySetting> setting = ParseWinHttpSettings(c.bytes);
    ASSERT_EQ(setting.has_value(), c.setting.has_value());
    if (!setting) continue;
    EXPECT_EQ(setting->proxy, c.setting->first);
    EXPECT_EQ(setting->bypass, c.setting->second);
  }
}

}  // namespace
