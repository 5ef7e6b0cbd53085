// Behind a proxy: the user's proxy settings written the way Windows stores them, resolved, and
// requests and whole installs through the loopback proxies the test command starts (an open one
// and one that asks for credentials), checked in the proxies' own request logs. The settings are
// the prefix's, so nothing else runs while these tests do.
#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/language.h"
#include "install_harness.h"
#include "log_capture.h"
#include "net/http_client.h"
#include "net/proxy.h"
#include "program_harness.h"

namespace {

using namespace e2e;

constexpr wchar_t kInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr wchar_t kConnections[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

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

// One registry value of HKCU, kept so it can be put back as it was.
struct SavedValue {
  std::wstring key;
  std::wstring name;
  std::optional<std::pair<DWORD, std::string>> value;
};

SavedValue Save(const std::wstring& key, const std::wstring& name) {
  SavedValue saved{key, name, std::nullopt};
  DWORD type = 0;
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size) ==
      ERROR_SUCCESS) {
    std::string bytes(size, '\0');
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, bytes.data(),
                     &size) == ERROR_SUCCESS) {
      bytes.resize(size);
      saved.value = std::make_pair(type, bytes);
    }
  }
  return saved;
}

void Put(const std::wstring& key, const std::wstring& name, DWORD type, const std::string& bytes) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), type, bytes.data(),
                            static_cast<DWORD>(bytes.size())),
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

// Puts the user's proxy settings back as they were when it was made.
class ProxySettingsGuard {
 public:
  ProxySettingsGuard() {
    for (const wchar_t* name : {L"ProxyEnable", L"ProxyServer", L"ProxyOverride", L"AutoConfigURL"}) {
      m_saved.push_back(Save(kInternetSettings, name));
    }
    m_saved.push_back(Save(kConnections, L"DefaultConnectionSettings"));
  }
  ~ProxySettingsGuard() {
    for (const SavedValue& saved : m_saved) {
      if (saved.value) {
        RegSetKeyValueW(HKEY_CURRENT_USER, saved.key.c_str(), saved.name.c_str(), saved.value->first,
                        saved.value->second.data(), static_cast<DWORD>(saved.value->second.size()));
      } else {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, saved.key.c_str(), saved.name.c_str());
      }
    }
  }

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
