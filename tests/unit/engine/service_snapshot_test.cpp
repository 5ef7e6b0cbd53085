// Tests of a service's saved state: its JSON form, and a real test service put back under the
// service control manager after it was deleted, made, reconfigured, started or stopped.
#include "engine/service_snapshot.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/service_ops.h"
#include "log_capture.h"
#include "stop_request.h"
#include "temp_folder.h"
#include "test_service_fixture.h"
#include "util/json_utils.h"
#include "util/string_utils.h"

namespace {

// The test service takes this long to stop, so a restore that does not wait for it is seen.
constexpr wchar_t kSlowStop[] = L"/stop-delay:2500";

// A snapshot in which no field has its default value.
ServiceSnapshot FullSnapshot() {
  ServiceSnapshot s;
  s.name = L"QorWatch";
  s.exists = true;
  s.running = true;
  s.serviceType = SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS;
  s.startType = SERVICE_AUTO_START;
  s.errorControl = SERVICE_ERROR_SEVERE;
  s.binaryPath = L"\"C:\\Program Files\\QOR\\Watch.exe\" /service";
  s.loadOrderGroup = L"QorGroup";
  s.account = L"NT AUTHORITY\\LocalService";
  s.displayName = L"QOR 守护服务";
  s.description = L"Keeps \"QOR\" up to date; 保持最新";
  s.dependencies = {L"RpcSs", L"+NetworkProvider"};
  s.delayedAutoStart = true;
  s.resetPeriod = 86400;
  s.rebootMessage = L"QOR restarts the computer";
  s.command = L"C:\\QOR\\report.exe /crash";
  s.failureActions = {{SC_ACTION_RESTART, 60000}, {SC_ACTION_RUN_COMMAND, 0xFFFFFFFFu}, {SC_ACTION_NONE, 0}};
  return s;
}

TEST(ServiceSnapshotJsonTest, EveryFieldSurvivesTheTextOfTheJournal) {
  const ServiceSnapshot saved = FullSnapshot();
  const std::string text = WriteJsonCompact(ServiceSnapshotToJson(saved));
  ASSERT_FALSE(text.empty());
  const std::optional<ServiceSnapshot> read = ServiceSnapshotFromJson(ParseJson(text));
  ASSERT_TRUE(read) << text;
  EXPECT_TRUE(*read == saved) << text;

  // A missing service keeps only its name and that it was missing.
  ServiceSnapshot missing;
  missing.name = L"QorGone";
  const std::optional<ServiceSnapshot> readMissing =
      ServiceSnapshotFromJson(ParseJson(WriteJsonCompact(ServiceSnapshotToJson(missing))));
  ASSERT_TRUE(readMissing);
  EXPECT_TRUE(*readMissing == missing);
}

TEST(ServiceSnapshotJsonTest, AMalformedSnapshotIsRefused) {
  const Json::Value good = ServiceSnapshotToJson(FullSnapshot());
  ASSERT_TRUE(ServiceSnapshotFromJson(good));
  const struct {
    const char* name;
    std::function<void(Json::Value&)> spoil;
  } cases[] = {
      {"not an object", [](Json::Value& v) { v = Json::Value(Json::arrayValue); }},
      {"no name", [](Json::Value& v) { v.removeMember("name"); }},
      {"empty name", [](Json::Value& v) { v["name"] = ""; }},
      {"name a number", [](Json::Value& v) { v["name"] = 5; }},
      {"text not UTF-8", [](Json::Value& v) { v["description"] = "\xff\xfe"; }},
      {"flag a number", [](Json::Value& v) { v["running"] = 1; }},
      {"no flag", [](Json::Value& v) { v.removeMember("delayed_auto_start"); }},
      {"negative number", [](Json::Value& v) { v["start_type"] = -1; }},
      {"number over 32 bits", [](Json::Value& v) { v["reset_period"] = Json::UInt64(1) << 32; }},
      {"number as text", [](Json::Value& v) { v["service_type"] = "16"; }},
      {"no number", [](Json::Value& v) { v.removeMember("error_control"); }},
      {"dependencies a text", [](Json::Value& v) { v["dependencies"] = "RpcSs"; }},
      {"empty dependency", [](Json::Value& v) { v["dependencies"][0] = ""; }},
      {"no failure actions", [](Json::Value& v) { v.removeMember("failure_actions"); }},
      {"action a number", [](Json::Value& v) { v["failure_actions"][0] = 1; }},
      {"action without delay", [](Json::Value& v) { v["failure_actions"][1].removeMember("delay"); }},
  };
  for (const auto& c : cases) {
    Json::Value spoiled = good;
    c.spoil(spoiled);
    EXPECT_FALSE(ServiceSnapshotFromJson(spoiled)) << c.name;
  }
}

class ServiceSnapshotTest : public TestServiceTest {
 protected:
  // The test service with a setting of every kind that QueryServiceConfigW reports.
  void CreateTestService(const std::wstring& arguments) {
    ScopedServiceHandle service(CreateServiceW(m_manager.get(), m_name.c_str(), L"QOR snapshot test",
                                               SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                               SERVICE_ERROR_NORMAL, Image(arguments).c_str(), L"QorTestGroup", nullptr,
                                               L"RpcSs\0", nullptr, nullptr));
    ASSERT_TRUE(service) << GetLastError();
  }

  // The settings ChangeServiceConfig2W keeps: a description and failure actions.
  void DescribeTestService() {
    ScopedServiceHandle service(OpenServiceW(m_manager.get(), m_name.c_str(), SERVICE_ALL_ACCESS));
    ASSERT_TRUE(service) << GetLastError();
    wchar_t text[] = L"Saved and put back, 保存";
    SERVICE_DESCRIPTIONW description = {text};
    ASSERT_TRUE(ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &description)) << GetLastError();
    SC_ACTION actions[] = {{SC_ACTION_RESTART, 60000}, {SC_ACTION_NONE, 0}};
    SERVICE_FAILURE_ACTIONSW failure = {3600, nullptr, nullptr, 2, actions};
    ASSERT_TRUE(ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &failure)) << GetLastError();
  }

  void CreateDriver() {
    const std::wstring driver = Path(L"notadriver.sys");
    WriteBytes(driver, "not a driver");
    ScopedServiceHandle service(CreateServiceW(m_manager.get(), m_name.c_str(), m_name.c_str(), SERVICE_ALL_ACCESS,
                                               SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                               driver.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(service) << GetLastError();
  }

  ServiceSnapshot Take() {
    std::optional<ServiceSnapshot> snapshot = TakeServiceSnapshot(m_name);
    EXPECT_TRUE(snapshot);
    return snapshot.value_or(ServiceSnapshot{});
  }

  // Whether the manager keeps a ChangeServiceConfig2W level. Wine 8 answers ERROR_INVALID_LEVEL
  // for the delayed auto-start and failure actions levels: setting failure actions succeeds and
  // keeps nothing, setting delayed auto-start fails with that error.
  bool ManagerKeeps(DWORD level) {
    ScopedServiceHandle service(OpenServiceW(m_manager.get(), m_name.c_str(), SERVICE_QUERY_CONFIG));
    std::vector<BYTE> buffer(8192);
    DWORD needed = 0;
    return QueryServiceConfig2W(service.get(), level, buffer.data(), static_cast<DWORD>(buffer.size()), &needed) ||
           GetLastError() != ERROR_INVALID_LEVEL;
  }

  // Whether the manager reports the dependencies of the service, made with one. Wine 8 takes them
  // from CreateServiceW and ChangeServiceConfigW and reports an empty list whatever they are.
  bool ManagerReportsDependencies() {
    ScopedServiceHandle service(OpenServiceW(m_manager.get(), m_name.c_str(), SERVICE_QUERY_CONFIG));
    std::vector<BYTE> buffer(8192);
    DWORD needed = 0;
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    return QueryServiceConfigW(service.get(), config, static_cast<DWORD>(buffer.size()), &needed) &&
           config->lpDependencies != nullptr && config->lpDependencies[0] != L'\0';
  }

  // Restores twice: both times true and the service as saved, in its saved state.
  void ExpectRestoredTwice(const ServiceSnapshot& saved) {
    for (int pass = 1; pass <= 2; ++pass) {
      SCOPED_TRACE(pass == 1 ? "first restore" : "second restore");
      ASSERT_TRUE(RestoreService(saved));
      EXPECT_TRUE(Take() == saved);
      EXPECT_EQ(State(), static_cast<DWORD>(saved.running ? SERVICE_RUNNING : SERVICE_STOPPED));
    }
  }
};

TEST_F(ServiceSnapshotTest, ADeletedServiceIsMadeAgainAsItWasAndRunsAgain) {
  ASSERT_NO_FATAL_FAILURE(CreateTestService(kSlowStop));
  ASSERT_NO_FATAL_FAILURE(DescribeTestService());
  ASSERT_NO_FATAL_FAILURE(StartRunning());

  const ServiceSnapshot saved = Take();
  EXPECT_EQ(saved.name, m_name);
  EXPECT_TRUE(saved.exists);
  EXPECT_TRUE(saved.running);
  EXPECT_EQ(saved.serviceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
  EXPECT_EQ(saved.startType, static_cast<DWORD>(SERVICE_DEMAND_START));
  EXPECT_EQ(saved.errorControl, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
  EXPECT_EQ(saved.binaryPath, Image(kSlowStop));
  EXPECT_EQ(saved.loadOrderGroup, L"QorTestGroup");
  EXPECT_EQ(saved.account, L"LocalSystem");
  EXPECT_EQ(saved.displayName, L"QOR snapshot test");
  EXPECT_EQ(saved.description, L"Saved and put back, 保存");
  EXPECT_FALSE(saved.delayedAutoStart);
  if (ManagerReportsDependencies()) {
    EXPECT_EQ(saved.dependencies, std::vector<std::wstring>{L"RpcSs"});
  }
  if (ManagerKeeps(SERVICE_CONFIG_FAILURE_ACTIONS)) {
    EXPECT_EQ(saved.resetPeriod, 3600u);
    const std::vector<std::pair<DWORD, DWORD>> actions = {{SC_ACTION_RESTART, 60000}, {SC_ACTION_NONE, 0}};
    EXPECT_EQ(saved.failureActions, actions);
  }

  ASSERT_TRUE(CServiceOps::DoUninstService(m_name));
  ExpectRestoredTwice(saved);
}

TEST_F(ServiceSnapshotTest, ADeletedDriverIsMadeAgainAsItWas) {
  ASSERT_NO_FATAL_FAILURE(CreateDriver());
  const ServiceSnapshot saved = Take();
  EXPECT_EQ(saved.serviceType, static_cast<DWORD>(SERVICE_KERNEL_DRIVER));
  EXPECT_EQ(saved.errorControl, static_cast<DWORD>(SERVICE_ERROR_IGNORE));
  EXPECT_FALSE(saved.running);

  ASSERT_TRUE(CServiceOps::DoUninstService(m_name));
  ASSERT_TRUE(WaitUntil([this] { return OpenError() == ERROR_SERVICE_DOES_NOT_EXIST; }, kStateTimeoutMs));
  ExpectRestoredTwice(saved);
}

// Deleted while it stops: the old entry stays until its process ends, and the name cannot be made
// again before.
TEST_F(ServiceSnapshotTest, AServiceDeletedWhileItStopsIsMadeAgainOnceItHasGone) {
  ASSERT_NO_FATAL_FAILURE(CreateTestService(kSlowStop));
  ASSERT_NO_FATAL_FAILURE(StartRunning());
  const ServiceSnapshot saved = Take();
  {
    ScopedServiceHandle service(OpenServiceW(m_manager.get(), m_name.c_str(), SERVICE_ALL_ACCESS));
    ASSERT_TRUE(service) << GetLastError();
    SERVICE_STATUS status = {};
    ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) << GetLastError();
    ASSERT_TRUE(DeleteService(service.get())) << GetLastError();
  }
  ASSERT_EQ(State(), static_cast<DWORD>(SERVICE_STOP_PENDING));
  ExpectRestoredTwice(saved);
}

TEST_F(ServiceSnapshotTest, AServiceMadeSinceIsStoppedAndRemoved) {
  const ServiceSnapshot saved = Take();
  EXPECT_EQ(saved.name, m_name);
  EXPECT_FALSE(saved.exists);

  ASSERT_NO_FATAL_FAILURE(CreateTestService(kSlowStop));
  ASSERT_NO_FATAL_FAILURE(StartRunning());
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_TRUE(RestoreService(saved));
    // Gone at once: it was stopped before it was deleted, so no stopping process holds the name.
    EXPECT_EQ(OpenError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  }
}

// From each saved configuration, every setting changed (added where it was missing, removed where
// it was set), then put back.
TEST_F(ServiceSnapshotTest, AReconfiguredServiceIsPutBack) {
  const struct {
    const char* name;
    bool described;  // saved with a description and failure actions
  } cases[] = {{"settings changed", true}, {"settings that were not there", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(CreateTestService(kSlowStop));
    if (c.described) {
      ASSERT_NO_FATAL_FAILURE(DescribeTestService());
    }
    const ServiceSnapshot saved = Take();
    {
      ScopedServiceHandle service(OpenServiceW(m_manager.get(), m_name.c_str(), SERVICE_ALL_ACCESS));
      ASSERT_TRUE(service) << GetLastError();
      ASSERT_TRUE(ChangeServiceConfigW(service.get(), SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS,
                                       SERVICE_AUTO_START, SERVICE_ERROR_IGNORE, Image(L"/changed").c_str(),
                                       L"QorOtherGroup", nullptr, L"RpcSs\0+QorOtherGroup\0", nullptr, nullptr,
                                       L"QOR snapshot test, changed"))
          << GetLastError();
      wchar_t added[] = L"Changed";
      wchar_t removed[] = L"";
      SERVICE_DESCRIPTIONW description = {c.described ? removed : added};
      ASSERT_TRUE(ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &description)) << GetLastError();
      SC_ACTION actions[] = {{SC_ACTION_RUN_COMMAND, 1000}};
      wchar_t command[] = L"cmd.exe /c exit";
      SERVICE_FAILURE_ACTIONSW failure = {60, nullptr, command, 1, actions};
      ASSERT_TRUE(ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &failure)) << GetLastError();
      // Not kept by Wine 8 (ERROR_INVALID_LEVEL); the rest of the test holds either way.
      SERVICE_DELAYED_AUTO_START_INFO delayed = {TRUE};
      ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &delayed);
    }
    const ServiceSnapshot changed = Take();
    EXPECT_NE(changed.serviceType, saved.serviceType);
    EXPECT_NE(changed.startType, saved.startType);
    EXPECT_NE(changed.errorControl, saved.errorControl);
    EXPECT_NE(changed.binaryPath, saved.binaryPath);
    EXPECT_NE(changed.loadOrderGroup, saved.loadOrderGroup);
    EXPECT_NE(changed.displayName, saved.displayName);
    EXPECT_NE(changed.description, saved.description);
    if (ManagerReportsDependencies()) {
      EXPECT_NE(changed.dependencies, saved.dependencies);
    }
    if (ManagerKeeps(SERVICE_CONFIG_FAILURE_ACTIONS)) {
      EXPECT_NE(changed.failureActions, saved.failureActions);
      EXPECT_NE(changed.command, saved.command);
    }
    if (ManagerKeeps(SERVICE_CONFIG_DELAYED_AUTO_START_INFO)) {
      EXPECT_NE(changed.delayedAutoStart, saved.delayedAutoStart);
    }

    ExpectRestoredTwice(saved);
    RemoveService();
  }
}

// A rollback finishes: a worker asked to stop still waits for the service to stop.
TEST_F(ServiceSnapshotTest, AStoppedServiceThatWasStartedIsStoppedAgain) {
  const struct {
    const char* name;
    bool stopRequested;
  } cases[] = {{"plain thread", false}, {"worker asked to stop", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(CreateTestService(kSlowStop));
    const ServiceSnapshot saved = Take();
    EXPECT_FALSE(saved.running);
    ASSERT_NO_FATAL_FAILURE(StartRunning());
    {
      std::optional<StopRequestedHere> stopRequest;
      if (c.stopRequested) stopRequest.emplace();
      ExpectRestoredTwice(saved);
    }
    RemoveService();
  }
}

TEST_F(ServiceSnapshotTest, FailuresAreFalseWithTheirLine) {
  LogCapture log;
  EXPECT_FALSE(TakeServiceSnapshot(L""));
  EXPECT_TRUE(log.Has("ERROR [ServiceSnapshot::Take] refused, no service name.")) << log.Dump();

  ServiceSnapshot impossible;
  impossible.name = m_name;
  impossible.exists = true;
  impossible.serviceType = 0x12345;  // no such service type
  impossible.startType = SERVICE_DEMAND_START;
  impossible.binaryPath = Image(L"");
  log.Clear();
  EXPECT_FALSE(RestoreService(impossible));
  const std::string line = "ERROR [ServiceSnapshot::Restore] CreateService failed for " + WideToUtf8(m_name) + ", ";
  bool logged = false;
  for (const std::string& each : log.Lines()) logged = logged || each.rfind(line, 0) == 0;
  EXPECT_TRUE(logged) << log.Dump();
  EXPECT_EQ(OpenError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
}

}  // namespace
