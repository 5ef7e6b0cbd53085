// Reading Windows proxy lists and bypass lists.
#include <gtest/gtest.h>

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

}  // namespace
