// Behind a proxy: the user's proxy settings and the machine's WinHTTP proxy written the way Windows
// stores them, resolved, and requests and whole installs through the loopback proxies the test
// command starts (an open one and one that asks for credentials), checked in the proxies' own
// request logs. The settings are the prefix's, so nothing else runs while these tests do.
#include <windows.h>
#include <winhttp.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/language.h"
#include "install_harness.h"
#include "log_capture.h"
#include "net/auto_proxy_calls.h"
#include "net/http_client.h"
#include "net/proxy.h"
#include "program_harness.h"

namespace {

using namespace e2e;

constexpr wchar_t kInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr wchar_t kConnections[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr wchar_t kUserValues[][32] = {L"ProxyEnable", L"ProxyServer", L"ProxyOverride", L"AutoConfigURL"};
// What a resolution that gives up at the bound may take beyond it on a loaded machine.
constexpr DWORD kBoundSlackMs = 5000;
// What a resolution kept from before takes at most.
constexpr DWORD kKeptRouteMs = 1000;
// The tick count's grain, for a wait measured against the bound.
constexpr DWORD kTickGrainMs = 100;

// What Internet Options shows: automatic detection, a script's address, a manual proxy and its
// exceptions.
struct ProxySettings {
  bool autoDetect = false;
  std::wstring script;
  std::wstring proxy;
  std::wstring bypass;
};

// The connection settings blob Windows keeps in Connections\DefaultConnectionSettings: a version,
// a change counter, flags (1 direct, 2 manual proxy, 4 script, 8 automatic detection), then the
// proxy list, the bypass list and the script's address, each an ANSI string after its length.
std::string ConnectionSettingsBlob(const ProxySettings& settings) {
  auto dword = [](DWORD value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); };
  auto text = [&](const std::wstring& value) { return dword(static_cast<DWORD>(value.size())) + WideToUtf8(value); };
  const DWORD flags = 1 | (settings.proxy.empty() ? 0 : 2) | (settings.script.empty() ? 0 : 4) |
                      (settings.autoDetect ? 8 : 0);
  return dword(0x46) + dword(1) + dword(flags) + text(settings.proxy) + text(settings.bypass) +
         text(settings.script) + std::string(32, '\0');
}

// One registry value, kept so it can be put back as it was.
struct SavedValue {
  HKEY root;
  std::wstring key;
  std::wstring name;
  std::optional<std::pair<DWORD, std::string>> value;
};

SavedValue Save(HKEY root, const std::wstring& key, const std::wstring& name) {
  SavedValue saved{root, key, name, std::nullopt};
  DWORD type = 0;
  DWORD size = 0;
  if (RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size) ==
      ERROR_SUCCESS) {
    std::string bytes(size, '\0');
    if (RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, bytes.data(), &size) ==
        ERROR_SUCCESS) {
      bytes.resize(size);
      saved.value = std::make_pair(type, bytes);
    }
  }
  return saved;
}

void PutBack(const std::vector<SavedValue>& saved) {
  for (const SavedValue& value : saved) {
    if (value.value) {
      RegSetKeyValueW(value.root, value.key.c_str(), value.name.c_str(), value.value->first,
                      value.value->second.data(), static_cast<DWORD>(value.value->second.size()));
    } else {
      RegDeleteKeyValueW(value.root, value.key.c_str(), value.name.c_str());
    }
  }
}

void Put(const std::wstring& key, const std::wstring& name, DWORD type, const std::string& bytes,
         HKEY root = HKEY_CURRENT_USER) {
  ASSERT_EQ(RegSetKeyValueW(root, key.c_str(), name.c_str(), type, bytes.data(), static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
}

std::string WideBytes(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(wchar_t));
}

// Writes the settings as Internet Options does: the blob WinHTTP reads and the values beside it.
void WriteProxySettings(const ProxySettings& settings) {
  const DWORD enable = settings.proxy.empty() ? 0 : 1;
  Put(kInternetSettings, L"ProxyEnable", REG_DWORD, std::string(reinterpret_cast<const char*>(&enable), sizeof enable));
  Put(kInternetSettings, L"ProxyServer", REG_SZ, WideBytes(settings.proxy));
  Put(kInternetSettings, L"ProxyOverride", REG_SZ, WideBytes(settings.bypass));
  Put(kInternetSettings, L"AutoConfigURL", REG_SZ, WideBytes(settings.script));
  Put(kConnections, L"DefaultConnectionSettings", REG_BINARY, ConnectionSettingsBlob(settings));
}

// Leaves the account without proxy settings, as an account that never opened Internet Options
// (LocalSystem, which deployment tools run installers as) is: WinHTTP reads that as automatic
// detection alone.
void RemoveProxySettings() {
  for (const wchar_t* name : kUserValues) RegDeleteKeyValueW(HKEY_CURRENT_USER, kInternetSettings, name);
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kConnections, L"DefaultConnectionSettings");
}

// The machine's WinHTTP proxy, as "netsh winhttp set proxy" leaves it: HKLM's Connections key,
// value WinHttpSettings: a version, a change counter, flags (1 direct, 2 through the proxy), then
// the proxy list and the bypass list, each an ANSI string after its length.
std::string WinHttpSettingsBlob(DWORD version, const std::wstring& proxy, const std::wstring& bypass) {
  auto dword = [](DWORD value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); };
  auto text = [&](const std::wstring& value) { return dword(static_cast<DWORD>(value.size())) + WideToUtf8(value); };
  return dword(version) + dword(0) + dword(proxy.empty() ? 1 : 3) + text(proxy) + text(bypass);
}

// The version of the value "netsh winhttp reset proxy" writes, which Wine's WinHTTP reads, and the
// one later Windows versions write with a proxy, which it does not.
constexpr DWORD kResetVersion = 0x18;
constexpr DWORD kLaterVersion = 0x28;

void WriteMachineProxy(DWORD version, const std::wstring& proxy, const std::wstring& bypass) {
  Put(kConnections, L"WinHttpSettings", REG_BINARY, WinHttpSettingsBlob(version, proxy, bypass), HKEY_LOCAL_MACHINE);
}

// Puts the user's proxy settings and the machine's WinHTTP proxy back as they were when it was made.
class ProxySettingsGuard {
 public:
  ProxySettingsGuard() {
    for (const wchar_t* name : kUserValues) m_saved.push_back(Save(HKEY_CURRENT_USER, kInternetSettings, name));
    m_saved.push_back(Save(HKEY_CURRENT_USER, kConnections, L"DefaultConnectionSettings"));
    m_saved.push_back(Save(HKEY_LOCAL_MACHINE, kConnections, L"WinHttpSettings"));
  }
  ~ProxySettingsGuard() { PutBack(m_saved); }

 private:
  std::vector<SavedValue> m_saved;
};

std::string PortOf(const char* variable) {
  const char* port = std::getenv(variable);
  return port != nullptr ? port : "";
}

std::wstring ProxyAt(const char* variable) { return Utf8ToWide("127.0.0.1:" + PortOf(variable)); }

// A loopback port nothing listens on.
std::wstring ClosedProxy() { return L"127.0.0.1:9"; }

std::wstring ScriptUrl(const std::string& answer) { return Utf8ToWide(TestServerUrl() + "/pac/" + answer); }

// The request lines a proxy logged ("CONNECT localhost:443 HTTP/1.1", "POST http://... HTTP/1.1").
std::string ProxyLog(const char* name) {
  const char* folder = std::getenv("QOR_TEST_PROXY_LOGS");
  return folder != nullptr ? ReadBytes(Utf8ToWide(folder) + L"\\" + Utf8ToWide(name)) : std::string();
}

// "localhost:<port>" of an https address.
std::string Authority(const std::string& url) { return HostHeaderOf(url); }

#define REQUIRE_PROXIES() REQUIRE_PEER(PortOf("QOR_TEST_PROXYAUTH_PORT"), "QOR_TEST_PROXYAUTH_PORT")

class ProxySettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PROXIES();
    REQUIRE_TEST_SERVER();
  }
  ProxySettingsGuard m_guard;
};

// How each kind of setting routes an address; every case a fresh resolver, as in a new process.
TEST_F(ProxySettingsTest, TheSettingsRouteEachAddress) {
  const std::wstring proxy = ProxyAt("QOR_TEST_PROXY_PORT");
  const std::string proxyUrl = "http://" + WideToUtf8(proxy);
  struct Case {
    const char* what;
    ProxySettings settings;
    std::string url;
    ProxyRoute::Kind kind;
    std::string proxy;
  };
  const Case cases[] = {
      {"manual for every scheme", {false, L"", proxy, L""}, "https://download.qor.example/setup/a.task",
       ProxyRoute::Kind::kProxy, proxyUrl},
      {"manual per scheme, https", {false, L"", L"http=10.0.0.1:81;https=10.0.0.2:82", L""},
       "https://download.qor.example/", ProxyRoute::Kind::kProxy, "http://10.0.0.2:82"},
      {"manual per scheme, http", {false, L"", L"http=10.0.0.1:81;https=10.0.0.2:82", L""},
       "http://log.qor.example:8090/", ProxyRoute::Kind::kProxy, "http://10.0.0.1:81"},
      {"bypassed by a wildcard", {false, L"", proxy, L"*.qor.example;<local>"}, "https://download.qor.example/",
       ProxyRoute::Kind::kDirect, ""},
      {"bypassed as local", {false, L"", proxy, L"*.qor.example;<local>"}, "https://localhost:1234/",
       ProxyRoute::Kind::kDirect, ""},
      {"not in the bypass list", {false, L"", proxy, L"*.qor.example;<local>"}, "https://127.0.0.1:1234/",
       ProxyRoute::Kind::kProxy, proxyUrl},
      {"a script naming the proxy", {false, ScriptUrl("proxy/" + WideToUtf8(proxy)), L"", L""},
       "https://download.qor.example/", ProxyRoute::Kind::kProxy, proxyUrl},
      {"a script answering DIRECT wins over the manual proxy", {false, ScriptUrl("direct"), proxy, L""},
       "https://download.qor.example/", ProxyRoute::Kind::kDirect, ""},
      {"a script that cannot be had falls back to the manual proxy",
       {false, L"http://127.0.0.1:9/wpad.dat", proxy, L""}, "https://download.qor.example/",
       ProxyRoute::Kind::kProxy, proxyUrl},
      {"a script that cannot be had, no manual proxy", {false, L"http://127.0.0.1:9/wpad.dat", L"", L""},
       "https://download.qor.example/", ProxyRoute::Kind::kDirect, ""},
      {"automatic detection finding nothing, then the manual proxy", {true, L"", proxy, L""},
       "https://download.qor.example/", ProxyRoute::Kind::kProxy, proxyUrl},
      {"nothing set", {false, L"", L"", L""}, "https://download.qor.example/", ProxyRoute::Kind::kDirect, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteProxySettings(c.settings);
    CProxyResolver resolver;
    const ProxyRoute route = resolver.RouteFor(c.url);
    EXPECT_EQ(route.kind, c.kind);
    EXPECT_EQ(route.proxy, c.proxy);
  }
}

// One resolution per host, logged once; a script that cannot be had is one WARN line, automatic
// detection that finds nothing (a home network) none.
TEST_F(ProxySettingsTest, EachHostIsResolvedAndLoggedOnce) {
  LogCapture log;
  WriteProxySettings({true, L"http://127.0.0.1:9/wpad.dat", L"", L""});
  CProxyResolver resolver;
  EXPECT_EQ(resolver.RouteFor("https://download.qor.example/a").kind, ProxyRoute::Kind::kDirect);
  // Settings changed afterwards do not move a host already resolved.
  WriteProxySettings({false, L"", ProxyAt("QOR_TEST_PROXY_PORT"), L""});
  EXPECT_EQ(resolver.RouteFor("https://download.qor.example/b").kind, ProxyRoute::Kind::kDirect);
  EXPECT_EQ(resolver.RouteFor("https://DOWNLOAD.qor.example:443/c").kind, ProxyRoute::Kind::kDirect);
  EXPECT_EQ(resolver.RouteFor("http://log.qor.example:8090/collector").kind, ProxyRoute::Kind::kProxy);
  int warnings = 0;
  int routes = 0;
  for (const std::string& line : log.Lines()) {
    warnings += line.rfind("WARN", 0) == 0;
    routes += line.find("[Proxy] https://download.qor.example:443: direct") != std::string::npos;
  }
  EXPECT_EQ(warnings, 1) << log.Dump();
  EXPECT_EQ(routes, 1) << log.Dump();
  EXPECT_TRUE(log.Has("NOTICE [Proxy] http://log.qor.example:8090: through proxy http://" +
                      WideToUtf8(ProxyAt("QOR_TEST_PROXY_PORT")) + " (manual setting)"))
      << log.Dump();
}

TEST_F(ProxySettingsTest, TheEnvironmentsProxyVariablesStillDecide) {
  WriteProxySettings({false, L"", ProxyAt("QOR_TEST_PROXY_PORT"), L""});
  ASSERT_EQ(_putenv_s("https_proxy", "http://127.0.0.1:9"), 0);
  CProxyResolver resolver;
  EXPECT_EQ(resolver.RouteFor("https://download.qor.example/").kind, ProxyRoute::Kind::kEnvironment);
  // Not named for plain http: the system's setting.
  EXPECT_EQ(resolver.RouteFor("http://log.qor.example/").kind, ProxyRoute::Kind::kProxy);
  _putenv_s("https_proxy", "");
}

// What the fake auto-configuration calls saw and answer: the script asked on each try and whether
// the try offered the user's logon, and per script the error of each try (ERROR_SUCCESS answers
// with kScriptsProxy).
struct FakeAutoConfig {
  struct Try {
    std::wstring script;
    bool offersLogon;
    DWORD sessionTimeoutMs[4];  // name lookup, connection, request, each read
  };
  std::mutex lock;
  std::vector<Try> tries;
  std::map<std::wstring, std::vector<DWORD>> errors;
  std::wstring detected;                   // what detection finds; empty: nothing
  std::shared_ptr<ScopedKernelHandle> hold;  // detection waits for it when set
  int detections = 0;
};
constexpr wchar_t kScriptsProxy[] = L"10.0.0.9:8080";

wchar_t* GlobalCopy(const std::wstring& text) {
  auto* copy = static_cast<wchar_t*>(GlobalAlloc(GMEM_FIXED, (text.size() + 1) * sizeof(wchar_t)));
  wcscpy(copy, text.c_str());
  return copy;
}

std::shared_ptr<const AutoProxyCalls> FakeCalls(const std::shared_ptr<FakeAutoConfig>& fake) {
  auto calls = std::make_shared<AutoProxyCalls>();
  calls->detectScript = [fake](DWORD, LPWSTR* url) -> BOOL {
    std::shared_ptr<ScopedKernelHandle> hold;
    {
      const std::lock_guard<std::mutex> guard(fake->lock);
      ++fake->detections;
      hold = fake->hold;
    }
    if (hold) WaitForSingleObject(hold->get(), 120000);
    if (fake->detected.empty()) {
      SetLastError(ERROR_WINHTTP_AUTODETECTION_FAILED);
      return FALSE;
    }
    *url = GlobalCopy(fake->detected);
    return TRUE;
  };
  calls->proxyForUrl = [fake](HINTERNET session, LPCWSTR, WINHTTP_AUTOPROXY_OPTIONS* options,
                              WINHTTP_PROXY_INFO* info) -> BOOL {
    FakeAutoConfig::Try attempt{options->lpszAutoConfigUrl, options->fAutoLogonIfChallenged != FALSE, {}};
    const DWORD timeouts[] = {WINHTTP_OPTION_RESOLVE_TIMEOUT, WINHTTP_OPTION_CONNECT_TIMEOUT,
                              WINHTTP_OPTION_SEND_TIMEOUT, WINHTTP_OPTION_RECEIVE_TIMEOUT};
    for (int i = 0; i < 4; ++i) {
      DWORD size = sizeof attempt.sessionTimeoutMs[i];
      if (!WinHttpQueryOption(session, timeouts[i], &attempt.sessionTimeoutMs[i], &size)) {
        attempt.sessionTimeoutMs[i] = 0;
      }
    }
    DWORD error = ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT;
    {
      const std::lock_guard<std::mutex> guard(fake->lock);
      size_t tried = 0;
      for (const FakeAutoConfig::Try& t : fake->tries) tried += t.script == attempt.script;
      const std::vector<DWORD>& errors = fake->errors[attempt.script];
      if (tried < errors.size()) error = errors[tried];
      fake->tries.push_back(attempt);
    }
    if (options->dwFlags != WINHTTP_AUTOPROXY_CONFIG_URL) error = ERROR_INVALID_PARAMETER;
    if (error != ERROR_SUCCESS) {
      SetLastError(error);
      return FALSE;
    }
    info->dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    info->lpszProxy = GlobalCopy(kScriptsProxy);
    info->lpszProxyBypass = nullptr;
    return TRUE;
  };
  return calls;
}

// The user's logon is offered to a script's host only on the try after it refused the fetch
// without it, whether the settings name the script or automatic detection found it; each try's
// session bounds its steps.
TEST_F(ProxySettingsTest, TheLogonIsOfferedOnlyToAScriptHostThatRefusedTheFetchWithoutIt) {
  const std::wstring configured = L"http://pac.corp.example/proxy.pac";
  const std::wstring detected = L"http://wpad.corp.example/wpad.dat";
  struct Case {
    const char* what;
    ProxySettings settings;
    std::wstring script;
    std::vector<DWORD> errors;
    std::vector<bool> logonOffered;
    ProxyRoute::Kind kind;
  };
  const Case cases[] = {
      {"a configured script fetched without a sign-in", {false, configured, L"", L""}, configured, {ERROR_SUCCESS},
       {false}, ProxyRoute::Kind::kProxy},
      {"a configured script's host wanting the logon", {false, configured, L"", L""}, configured,
       {ERROR_WINHTTP_LOGIN_FAILURE, ERROR_SUCCESS}, {false, true}, ProxyRoute::Kind::kProxy},
      {"a detected script's host wanting the logon", {true, L"", L"", L""}, detected,
       {ERROR_WINHTTP_LOGIN_FAILURE, ERROR_SUCCESS}, {false, true}, ProxyRoute::Kind::kProxy},
      {"a detected script fetched without a sign-in", {true, L"", L"", L""}, detected, {ERROR_SUCCESS}, {false},
       ProxyRoute::Kind::kProxy},
      {"a script host refusing the logon as well", {false, configured, L"", L""}, configured,
       {ERROR_WINHTTP_LOGIN_FAILURE, ERROR_WINHTTP_LOGIN_FAILURE}, {false, true}, ProxyRoute::Kind::kDirect},
      {"a script that cannot be downloaded is not asked again", {false, configured, L"", L""}, configured,
       {ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT}, {false}, ProxyRoute::Kind::kDirect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteProxySettings(c.settings);
    auto fake = std::make_shared<FakeAutoConfig>();
    fake->detected = detected;
    fake->errors[c.script] = c.errors;
    CProxyResolver resolver(FakeCalls(fake));
    const ProxyRoute route = resolver.RouteFor("https://download.qor.example/a");
    EXPECT_EQ(route.kind, c.kind);
    EXPECT_EQ(route.proxy, c.kind == ProxyRoute::Kind::kProxy ? "http://" + WideToUtf8(kScriptsProxy) : "");
    const std::lock_guard<std::mutex> guard(fake->lock);
    std::vector<bool> offered;
    for (const FakeAutoConfig::Try& t : fake->tries) {
      EXPECT_EQ(WideToUtf8(t.script), WideToUtf8(c.script));
      offered.push_back(t.offersLogon);
      for (const DWORD timeout : t.sessionTimeoutMs) {
        EXPECT_GT(timeout, 0u);
        EXPECT_LE(timeout, kAutoConfigBoundMs);
      }
    }
    EXPECT_EQ(offered, c.logonOffered);
  }
}

// Automatic detection that never ends holds the first address up to the bound, then the manual
// proxy is taken; later addresses of the same resolver do not wait for it again.
TEST_F(ProxySettingsTest, DetectionThatNeverEndsIsGivenUpAtTheBoundOnce) {
  LogCapture log;
  const std::wstring proxy = ProxyAt("QOR_TEST_PROXY_PORT");
  WriteProxySettings({true, L"", proxy, L""});
  auto fake = std::make_shared<FakeAutoConfig>();
  fake->hold = std::make_shared<ScopedKernelHandle>(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(*fake->hold);
  CProxyResolver resolver(FakeCalls(fake));
  const ULONGLONG start = GetTickCount64();
  const ProxyRoute first = resolver.RouteFor("https://download.qor.example/a");
  const ULONGLONG firstMs = GetTickCount64() - start;
  const ProxyRoute second = resolver.RouteFor("http://log.qor.example:8090/collector");
  const ULONGLONG secondMs = GetTickCount64() - start - firstMs;
  SetEvent(fake->hold->get());
  EXPECT_GE(firstMs + kTickGrainMs, kAutoConfigBoundMs);
  EXPECT_LT(firstMs, kAutoConfigBoundMs + kBoundSlackMs);
  EXPECT_LT(secondMs, kKeptRouteMs);
  for (const ProxyRoute& route : {first, second}) {
    EXPECT_EQ(route.kind, ProxyRoute::Kind::kProxy);
    EXPECT_EQ(route.proxy, "http://" + WideToUtf8(proxy));
  }
  int warnings = 0;
  for (const std::string& line : log.Lines()) warnings += line.rfind("WARN", 0) == 0;
  EXPECT_EQ(warnings, 1) << log.Dump();
  EXPECT_TRUE(log.Has("WARN [Proxy] https://download.qor.example:443: the proxy auto-configuration gave no answer "
                      "within 10 s; going on without it"))
      << log.Dump();
  const std::lock_guard<std::mutex> guard(fake->lock);
  EXPECT_EQ(fake->detections, 1);
}

// Real requests through the proxies, with the process's own resolver (one test, one process).
class ProxyRequestTest : public ProxySettingsTest {
 protected:
  void SetUp() override {
    ProxySettingsTest::SetUp();
    REQUIRE_PEER(TlsServerUrl("QOR_TEST_HTTPS_PORT"), "QOR_TEST_HTTPS_PORT");
    m_release = TlsServerUrl("QOR_TEST_HTTPS_PORT");
  }
  std::string m_release;
};

TEST_F(ProxyRequestTest, HttpsGoesThroughATunnelAndPlainHttpThroughTheProxy) {
  WriteProxySettings({false, L"", ProxyAt("QOR_TEST_PROXY_PORT"), L""});
  CHttpOperEx get;
  ASSERT_TRUE(get.GetHttp(m_release + "/tls-probe.bin", "")) << get.errorText;
  EXPECT_EQ(get.responseStatus, 200);
  EXPECT_EQ(get.responseBody.size(), 3000u);
  EXPECT_EQ(get.proxyUsed, "http://" + WideToUtf8(ProxyAt("QOR_TEST_PROXY_PORT")));
  CHttpOperEx post;
  const std::string marker = "/bytes/4000?through-proxy-" + std::to_string(GetCurrentProcessId());
  ASSERT_TRUE(post.PostHttp(TestServerUrl() + marker, "{}", 2)) << post.errorText;
  const std::string log = ProxyLog("open.log");
  EXPECT_NE(log.find("CONNECT " + Authority(m_release) + " HTTP/1.1"), std::string::npos) << log;
  EXPECT_NE(log.find("POST " + TestServerUrl() + marker + " HTTP/1.1"), std::string::npos) << log;
  // The server saw the request the proxy forwarded.
  EXPECT_EQ(RequestsWith(marker).size(), 1u);
}

// Each hop of a redirect chain goes its own host's way: a host the bypass list names is reached
// direct even when the first one went through the proxy, and the other way round.
TEST_F(ProxyRequestTest, EachHopOfARedirectTakesTheRouteOfItsOwnHost) {
  const std::string proxied = "http://localhost:" + PortOf("QOR_TEST_HTTP_PORT");
  const std::string bypassed = TestServerUrl();
  WriteProxySettings({false, L"", ProxyAt("QOR_TEST_PROXY_PORT"), L"127.0.0.1"});
  struct Case {
    const char* what;
    std::string first;
    std::string second;
  };
  const Case cases[] = {
      {"through the proxy, then direct", proxied, bypassed},
      {"direct, then through the proxy", bypassed, proxied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path =
        "/bytes/3100?hop-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());
    const std::string target = c.second + path;
    const std::string first = c.first + "/goto?" + target;
    const size_t logStart = ProxyLog("open.log").size();
    CHttpOperEx get;
    ASSERT_TRUE(get.GetHttp(first, "")) << get.errorText;
    EXPECT_EQ(get.responseStatus, 200);
    EXPECT_EQ(get.responseBody, std::string(3100, 'x'));
    int served = 0;
    for (const Json::Value& request : RequestsWith(path)) served += request["path"].asString() == path;
    EXPECT_EQ(served, 1);
    const std::string proxyLog = ProxyLog("open.log").substr(logStart);
    EXPECT_EQ(proxyLog.find("GET " + first + " HTTP/1.1") != std::string::npos, c.first == proxied) << proxyLog;
    EXPECT_EQ(proxyLog.find("GET " + target + " HTTP/1.1") != std::string::npos, c.second == proxied) << proxyLog;
    EXPECT_EQ(get.proxyUsed.empty(), c.second == bypassed);
  }
}

// What a proxy does wrong is a failed request, each with what the log needs to tell it.
TEST_F(ProxyRequestTest, AProxyThatRefusesIsDownOrInterceptsFailsTheRequest) {
  struct Case {
    const char* what;
    std::wstring proxy;
    std::string url;
    bool signIn;
    const char* error;
  };
  const Case cases[] = {
      {"asks for credentials", ProxyAt("QOR_TEST_PROXYAUTH_PORT"), m_release + "/tls-probe.bin", true,
       "requires sign-in (HTTP 407)"},
      {"is down", ClosedProxy(), m_release + "/tls-probe.bin", false, "onnect"},
      // The tunnel leads to a server whose certificate is not trusted, as an intercepting proxy's is not.
      {"leads to an untrusted certificate", ProxyAt("QOR_TEST_PROXY_PORT"),
       TlsServerUrl("QOR_TEST_SELFSIGNED_PORT") + "/bytes/3000", false, "certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteProxySettings({false, L"", c.proxy, L""});
    // A resolver of its own per case: the process's would keep the first case's route.
    CProxyResolver resolver;
    const ProxyRoute route = resolver.RouteFor(c.url);
    ASSERT_EQ(route.kind, ProxyRoute::Kind::kProxy);
    CHttpOperEx client;
    client.proxyRoute = route;
    EXPECT_FALSE(client.GetHttp(c.url, ""));
    EXPECT_EQ(client.proxySignInRequired, c.signIn);
    EXPECT_EQ(LastRequestNeededProxySignIn(), c.signIn);
    EXPECT_NE(client.errorText.find(c.error), std::string::npos) << client.errorText;
  }
  EXPECT_NE(ProxyLog("auth.log").find("CONNECT " + Authority(m_release)), std::string::npos);
}

// The machine's WinHTTP proxy routes an address only when the account's settings give no route
// source at all, as LocalSystem's do; the request then goes through it.
TEST_F(ProxyRequestTest, TheMachineProxyRoutesWhenTheAccountsSettingsNameNoSource) {
  const std::wstring open = ProxyAt("QOR_TEST_PROXY_PORT");
  const std::string openUrl = "http://" + WideToUtf8(open);
  const std::wstring direct = ScriptUrl("direct");
  struct Case {
    const char* what;
    std::optional<ProxySettings> account;  // none: no settings at all
    DWORD version;
    std::wstring machineProxy;
    std::wstring machineBypass;
    std::string route;  // what the route's log line says after the address
  };
  const Case cases[] = {
      {"an account without settings", std::nullopt, kLaterVersion, open, L"",
       "through proxy " + openUrl + " (machine setting)"},
      {"an account with every setting off", ProxySettings{}, kResetVersion, open, L"",
       "through proxy " + openUrl + " (machine setting)"},
      {"the machine's bypass list naming the address", std::nullopt, kLaterVersion, open, L"<local>",
       "direct (machine setting: in the bypass list)"},
      {"the machine's proxy reset", std::nullopt, kResetVersion, L"", L"", "direct (no proxy set)"},
      {"the account's manual proxy first", ProxySettings{false, L"", ClosedProxy(), L""}, kLaterVersion, open, L"",
       "through proxy http://" + WideToUtf8(ClosedProxy()) + " (manual setting)"},
      {"the account's script answering DIRECT first", ProxySettings{false, direct, L"", L""}, kLaterVersion, open,
       L"", "direct (the auto-config script " + WideToUtf8(direct) + " answered DIRECT)"},
      {"the account's script that cannot be had is a source as well",
       ProxySettings{false, L"http://127.0.0.1:9/wpad.dat", L"", L""}, kLaterVersion, open, L"",
       "direct (no proxy set)"},
  };
  const std::string url = m_release + "/tls-probe.bin";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    if (c.account) {
      WriteProxySettings(*c.account);
    } else {
      RemoveProxySettings();
    }
    WriteMachineProxy(c.version, c.machineProxy, c.machineBypass);
    CProxyResolver resolver;
    const ProxyRoute route = resolver.RouteFor(url);
    EXPECT_TRUE(log.Has("NOTICE [Proxy] https://" + Authority(m_release) + ": " + c.route)) << log.Dump();
    if (route.proxy != openUrl) continue;
    const size_t logStart = ProxyLog("open.log").size();
    CHttpOperEx get;
    get.proxyRoute = route;
    ASSERT_TRUE(get.GetHttp(url, "")) << get.errorText;
    EXPECT_EQ(get.responseBody.size(), 3000u);
    const std::string proxyLog = ProxyLog("open.log").substr(logStart);
    EXPECT_NE(proxyLog.find("CONNECT " + Authority(m_release) + " HTTP/1.1"), std::string::npos) << proxyLog;
  }
}

// An auto-config script served a byte at a time for a minute holds the resolution up to the bound,
// then the manual proxy or a direct connection is taken, kept, and the request goes on.
TEST_F(ProxyRequestTest, AScriptServedForAMinuteIsGivenUpAtTheBound) {
  const std::wstring open = ProxyAt("QOR_TEST_PROXY_PORT");
  const std::string url = m_release + "/tls-probe.bin";
  const std::string key = "https://" + Authority(m_release);
  struct Case {
    const char* what;
    std::wstring manualProxy;
    std::string route;
  };
  const Case cases[] = {
      {"then the manual proxy", open, "through proxy http://" + WideToUtf8(open) + " (manual setting)"},
      {"then direct", L"", "direct (no proxy set)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    WriteProxySettings({false, ScriptUrl("drip"), c.manualProxy, L""});
    CProxyResolver resolver;
    const ULONGLONG start = GetTickCount64();
    const ProxyRoute route = resolver.RouteFor(url);
    const ULONGLONG resolvedMs = GetTickCount64() - start;
    EXPECT_GE(resolvedMs + kTickGrainMs, kAutoConfigBoundMs);
    EXPECT_LT(resolvedMs, kAutoConfigBoundMs + kBoundSlackMs);
    const ProxyRoute kept = resolver.RouteFor(url);
    EXPECT_LT(GetTickCount64() - start - resolvedMs, kKeptRouteMs);
    EXPECT_EQ(kept.kind, route.kind);
    EXPECT_EQ(kept.proxy, route.proxy);
    int warnings = 0;
    for (const std::string& line : log.Lines()) warnings += line.rfind("WARN", 0) == 0;
    EXPECT_EQ(warnings, 1) << log.Dump();
    EXPECT_TRUE(log.Has("WARN [Proxy] " + key + ": the proxy auto-configuration gave no answer within 10 s; going "
                        "on without it"))
        << log.Dump();
    EXPECT_TRUE(log.Has("NOTICE [Proxy] " + key + ": " + c.route)) << log.Dump();
    const size_t logStart = ProxyLog("open.log").size();
    CHttpOperEx get;
    get.proxyRoute = route;
    ASSERT_TRUE(get.GetHttp(url, "")) << get.errorText;
    EXPECT_EQ(get.responseBody.size(), 3000u);
    const bool tunnelled = ProxyLog("open.log").find("CONNECT " + Authority(m_release), logStart) != std::string::npos;
    EXPECT_EQ(tunnelled, !c.manualProxy.empty());
  }
}

// The check and the install tasks behind a proxy that wants a sign-in: the failure says so. The
// test's own peers (on 127.0.0.1) are in the bypass list; the release server (localhost) is not.
class ProxyWorkflowTest : public InstallWorkflowTest {
 protected:
  void SetUp() override {
    REQUIRE_PROXIES();
    InstallWorkflowTest::SetUp();
    WriteProxySettings({false, L"", ProxyAt("QOR_TEST_PROXYAUTH_PORT"), L"127.0.0.1"});
  }
  ProxySettingsGuard m_guard;
};

TEST_F(ProxyWorkflowTest, AProxyThatWantsASignInIsTheFailureCause) {
  bool signIn = false;
  const TaskRun check = DriveTask([] { return std::make_unique<MiniInitTask>(); },
                                  {.onResult = [&](CBaseTask& task) {
                                    signIn = static_cast<MiniInitTask&>(task).proxySignInRequired;
                                  }});
  EXPECT_EQ(check.Positions(NoticeKind::kCheckResult), std::vector<int>{CHECK_RESULT_TASK_FAILED});
  EXPECT_TRUE(signIn);
  EXPECT_EQ(Install(m_install).Positions(NoticeKind::kInstallResult),
            std::vector<int>{INSTALL_RESULT_DOWNLOAD_FAILED});
  EXPECT_EQ(WideToUtf8(m_failure), WideToUtf8(GetLanguageText("RPAInstall_Label_cf_proxy_signin")));
  EXPECT_FALSE(m_failure.empty());
}

// The program behind a proxy, with the user's settings and nothing else.
class ProgramProxyTest : public ProgramTest {
 protected:
  void SetUp() override {
    REQUIRE_PROXIES();
    ProgramTest::SetUp();
  }
  // A quick install with the keyboard, to the finish page.
  void QuickInstall() {
    Start();
    WaitForQuickPage();
    StartQuickInstallWithKeys();
    ASSERT_TRUE(WaitForPage(4, kInstallMs)) << Log();
    EXPECT_EQ(product::RegText(L"SOFTWARE\\VUD2020", L"RPAPath"), m_install);
  }
  // The program's requests in the open proxy's log: the task file and package over their tunnel,
  // the events forwarded.
  void ExpectThroughTheProxy(size_t logStart) {
    const std::string log = ProxyLog("open.log").substr(logStart);
    EXPECT_NE(log.find("CONNECT " + Authority(ReleaseUrl("x")) + " HTTP/1.1"), std::string::npos) << log;
    EXPECT_NE(log.find("POST http://127.0.0.1:"), std::string::npos) << log;
    const std::string programLog = Log();
    EXPECT_NE(programLog.find("[Proxy] https://" + Authority(ReleaseUrl("x")) + ": through proxy http://" +
                              WideToUtf8(ProxyAt("QOR_TEST_PROXY_PORT"))),
              std::string::npos)
        << programLog;
    // Events are sent by a thread of their own: the finish page can come before the last one lands.
    EXPECT_TRUE(WaitForEvent(Event("Ins_End", kInstallEndMessage)));
  }
  ProxySettingsGuard m_guard;
};

TEST_F(ProgramProxyTest, AQuickInstallThroughTheManualProxy) {
  WriteProxySettings({false, L"", ProxyAt("QOR_TEST_PROXY_PORT"), L""});
  const size_t logStart = ProxyLog("open.log").size();
  QuickInstall();
  ExpectThroughTheProxy(logStart);
}

TEST_F(ProgramProxyTest, AQuickInstallThroughTheProxyAScriptNames) {
  // Automatic detection on as well, as Windows has it by default: it finds no script here.
  WriteProxySettings({true, ScriptUrl("proxy/" + WideToUtf8(ProxyAt("QOR_TEST_PROXY_PORT"))), L"", L""});
  const size_t logStart = ProxyLog("open.log").size();
  QuickInstall();
  ExpectThroughTheProxy(logStart);
}

// A silent install of an account without proxy settings, as a deployment tool runs it as
// LocalSystem, on a machine whose WinHTTP proxy is set: every request takes that proxy.
TEST_F(ProgramProxyTest, ASilentInstallOfAnAccountWithoutSettingsTakesTheMachineProxy) {
  RemoveProxySettings();
  WriteMachineProxy(kLaterVersion, ProxyAt("QOR_TEST_PROXY_PORT"), L"");
  const size_t logStart = ProxyLog("open.log").size();
  m_process = Launch(L"/S");
  ASSERT_TRUE(m_process);
  ASSERT_EQ(ExitCode(kInstallMs), kExitSuccess) << Log();
  EXPECT_EQ(product::RegText(L"SOFTWARE\\VUD2020", L"RPAPath"), m_install);
  ExpectThroughTheProxy(logStart);
  const std::string programLog = Log();
  EXPECT_NE(programLog.find("[Proxy] https://" + Authority(ReleaseUrl("x")) + ": through proxy http://" +
                            WideToUtf8(ProxyAt("QOR_TEST_PROXY_PORT")) + " (machine setting)"),
            std::string::npos)
      << programLog;
}

// A proxy that asks for a sign-in, or one that is down: the check fails after its three attempts,
// and the log says why.
TEST_F(ProgramProxyTest, AProxyThatAsksForASignInOrIsDownFailsTheCheck) {
  for (const auto& [proxy, why] : {std::pair{ProxyAt("QOR_TEST_PROXYAUTH_PORT"), std::string("requires sign-in (HTTP 407)")},
                                   std::pair{ClosedProxy(), std::string("onnect")}}) {
    SCOPED_TRACE(why);
    WriteProxySettings({false, L"", proxy, L""});
    Start();
    ASSERT_TRUE(WaitForPage(5)) << Log();
    Keep(TestName() + (proxy == ClosedProxy() ? L"-down" : L"-sign-in"));
    const std::string log = Log();
    EXPECT_NE(log.find("downloadTimes:2"), std::string::npos) << log;
    EXPECT_NE(log.find(why), std::string::npos) << log;
    TerminateProcess(m_process.get(), 0);
    WaitForSingleObject(m_process.get(), kStepMs);
    m_process.reset();
    RemoveTree(m_bin + L"\\Logs");
  }
}

}  // namespace
