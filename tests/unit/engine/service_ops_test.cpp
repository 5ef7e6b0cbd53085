// Tests of the service and driver operations: the polling rules as tables, the operations against
// the real service control manager with the test service program.
#include "engine/service_ops.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "stop_request.h"
#include "temp_folder.h"
#include "test_service_fixture.h"
#include "util/file_utils.h"
#include "util/scoped_handle.h"

namespace {

// Delays of the test service that the operations' polls must outlast or give up on.
constexpr wchar_t kSlowStart[] = L"/start-delay:2500";
constexpr wchar_t kSlowStop[] = L"/stop-delay:2500";
constexpr wchar_t kNeverStarts[] = L"/start-delay:120000";
constexpr wchar_t kNeverStops[] = L"/stop-delay:120000";

TEST(ServicePollDelayTest, IsTheWaitHintAtLeastOneSecond) {
  struct Case {
    const char* name;
    DWORD hint;
    DWORD delay;
  };
  const Case cases[] = {
      {"no hint", 0, 1000},
      {"short hint", 999, 1000},
      {"one second", 1000, 1000},
      {"long hint", 2500, 2500},
  };
  for (const Case& c : cases) EXPECT_EQ(ServicePollDelayMs(c.hint), c.delay) << c.name;
}

TEST(ServicePollDelayTest, StopSleepIsCutToTheBound) {
  struct Case {
    const char* name;
    DWORD hint;
    ULONGLONG elapsed;
    DWORD bound;
    DWORD sleep;
  };
  const Case cases[] = {
      {"plenty left", 0, 0, 30000, 1000},     {"hint honoured", 5000, 1000, 30000, 5000},
      {"hint cut", 5000, 28000, 30000, 2000}, {"minimum cut", 0, 29500, 30000, 500},
      {"past the bound", 0, 31000, 30000, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StopPollSleepMs(c.hint, c.elapsed, c.bound), c.sleep) << c.name;
  }
}

TEST(ServiceStateNameTest, NamesTheSevenStates) {
  struct Case {
    DWORD state;
    const char* name;
  };
  const Case cases[] = {
      {0, nullptr},
      {SERVICE_STOPPED, "SERVICE_STOPPED"},
      {SERVICE_START_PENDING, "SERVICE_START_PENDING"},
      {SERVICE_STOP_PENDING, "SERVICE_STOP_PENDING"},
      {SERVICE_RUNNING, "SERVICE_RUNNING"},
      {SERVICE_CONTINUE_PENDING, "SERVICE_CONTINUE_PENDING"},
      {SERVICE_PAUSE_PENDING, "SERVICE_PAUSE_PENDING"},
      {SERVICE_PAUSED, "SERVICE_PAUSED"},
      {8, nullptr},
  };
  for (const Case& c : cases) {
    const char* name = ServiceStateName(c.state);
    if (c.name == nullptr) {
      EXPECT_EQ(name, nullptr) << c.state;
    } else {
      ASSERT_NE(name, nullptr) << c.state;
      EXPECT_STREQ(name, c.name);
    }
  }
}

TEST(ServiceImagePathTest, QuotesThePathWhole) {
  EXPECT_EQ(QuotedServiceImagePath(L"C:\\Program Files\\QOR\\Watch.exe"), L"\"C:\\Program Files\\QOR\\Watch.exe\"");
  EXPECT_EQ(QuotedServiceImagePath(L"C:\\QOR\\Watch.exe"), L"\"C:\\QOR\\Watch.exe\"");
}

class ServiceOpsTest : public TestServiceTest {
 protected:
  // Creates a demand-start test service whose program gets these arguments.
  void CreateTestService(const std::wstring& arguments) {
    ScopedServiceHandle service(CreateServiceW(m_manager.get(), m_name.c_str(), m_name.c_str(), SERVICE_ALL_ACCESS,
                                               SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                               Image(arguments).c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(service) << GetLastError();
  }

  struct Config {
    DWORD type = 0;
    DWORD start = 0;
    DWORD errorControl = 0;
    std::wstring binaryPath;
    std::wstring account;
    std::wstring displayName;
    std::wstring dependencies;
  };
  Config ReadConfig() {
    Config config;
    ScopedServiceHandle service(OpenServiceW(m_manager.get(), m_name.c_str(), SERVICE_QUERY_CONFIG));
    EXPECT_TRUE(service) << GetLastError();
    if (!service) return config;
    DWORD needed = 0;
    QueryServiceConfigW(service.get(), nullptr, 0, &needed);
    std::string buffer(needed, '\0');
    auto* raw = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    EXPECT_TRUE(QueryServiceConfigW(service.get(), raw, needed, &needed)) << GetLastError();
    auto text = [](const wchar_t* value) { return std::wstring(value != nullptr ? value : L""); };
    config = {raw->dwServiceType,
              raw->dwStartType,
              raw->dwErrorControl,
              text(raw->lpBinaryPathName),
              text(raw->lpServiceStartName),
              text(raw->lpDisplayName),
              text(raw->lpDependencies)};
    return config;
  }
};

TEST_F(ServiceOpsTest, EmptyNamesAndPathsFail) {
  EXPECT_FALSE(CServiceOps::DoStopSevice(L""));
  EXPECT_FALSE(CServiceOps::DoStartSevice(L""));
  EXPECT_FALSE(CServiceOps::DoUninstService(L""));
  EXPECT_FALSE(CServiceOps::DoInstService(L"", m_name));
  EXPECT_EQ(OpenError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
}

TEST_F(ServiceOpsTest, AMissingServiceIsStoppedAndUninstalledButNotStarted) {
  EXPECT_TRUE(CServiceOps::DoStopSevice(m_name));
  EXPECT_TRUE(CServiceOps::DoUninstService(m_name));
  EXPECT_FALSE(CServiceOps::DoStartSevice(m_name));
}

TEST_F(ServiceOpsTest, InstallCreatesAnAutomaticLocalSystemServiceWithoutStartingIt) {
  ASSERT_TRUE(CServiceOps::DoInstService(m_program, m_name));
  const Config config = ReadConfig();
  EXPECT_EQ(config.type, 0x110u);
  EXPECT_EQ(config.start, static_cast<DWORD>(SERVICE_AUTO_START));
  EXPECT_EQ(config.errorControl, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
  EXPECT_EQ(config.binaryPath, L"\"" + m_program + L"\"");
  EXPECT_EQ(config.account, L"LocalSystem");
  EXPECT_EQ(config.displayName, m_name);
  EXPECT_EQ(config.dependencies, L"");
  EXPECT_EQ(State(), static_cast<DWORD>(SERVICE_STOPPED));

  // The name still exists: the second creation fails.
  EXPECT_FALSE(CServiceOps::DoInstService(m_program, m_name));
}

TEST_F(ServiceOpsTest, InstallStartStopUninstall) {
  ASSERT_TRUE(CServiceOps::DoInstService(m_program, m_name));

  EXPECT_TRUE(CServiceOps::DoStartSevice(m_name));
  EXPECT_EQ(State(), static_cast<DWORD>(SERVICE_RUNNING));
  // Already running counts as started.
  EXPECT_TRUE(CServiceOps::DoStartSevice(m_name));
  EXPECT_EQ(State(), static_cast<DWORD>(SERVICE_RUNNING));

  EXPECT_TRUE(CServiceOps::DoStopSevice(m_name));
  EXPECT_EQ(State(), static_cast<DWORD>(SERVICE_STOPPED));
  // Already stopped counts as stopped.
  EXPECT_TRUE(CServiceOps::DoStopSevice(m_name));

  EXPECT_TRUE(CServiceOps::DoUninstService(m_name));
  EXPECT_TRUE(WaitUntil([this] { return OpenError() == ERROR_SERVICE_DOES_NOT_EXIST; }, kStateTimeoutMs));
}

TEST_F(ServiceOpsTest, StartWaitsForASlowServiceToRun) {
  ASSERT_NO_FATAL_FAILURE(CreateTestService(kSlowStart));
  EXPECT_TRUE(CServiceOps::DoStartSevice(m_name));
  EXPECT_EQ(State(), static_cast<DWORD>(SERVICE_RUNNING));
}

TEST_F(ServiceOpsTest, StartCountsAServiceStillPendingAfterElevenQueriesAsStarted) {
  ASSERT_NO_FATAL_FAILURE(CreateTestService(kNeverStarts));
  const ULONGLONG begin = GetTickCount64();
  EXPECT_TRUE(CServiceOps::DoStartSevice(m_name));
  const ULONGLONG elapsed = GetTickCount64() - begin;
  EXPECT_EQ(State(), static_cast<DWORD>(SERVICE_START_PENDING));
  // Ten polling delays of a second, then the pause.
  EXPECT_GE(elapsed, 10 * kServiceMinPollDelayMs + kStartServicePauseMs);
  EXPECT_LT(elapsed, 14000u);
}

TEST_F(ServiceOpsTest, StopWaitsForASlowServiceToStop) {
  ASSERT_NO_FATAL_FAILURE(CreateTestService(kSlowStop));
  ASSERT_NO_FATAL_FAILURE(StartRunning());
  EXPECT_TRUE(CServiceOps::DoStopSevice(m_name));
  EXPECT_EQ(State(), static_cast<DWORD>(SERVICE_STOPPED));
}

TEST_F(ServiceOpsTest, StopGivesUpWithFalseAtItsBound) {
  ASSERT_NO_FATAL_FAILURE(CreateTestService(kNeverStops));
  ASSERT_NO_FATAL_FAILURE(StartRunning());
  const ULONGLONG begin = GetTickCount64();
  EXPECT_FALSE(CServiceOps::StopServiceWithin(m_name, 3000));
  const ULONGLONG elapsed = GetTickCount64() - begin;
  EXPECT_EQ(State(), static_cast<DWORD>(SERVICE_STOP_PENDING));
  EXPECT_GE(elapsed, 3000u);
  EXPECT_LT(elapsed, 5000u);
}

TEST_F(ServiceOpsTest, StopLeavesAStartPendingServiceAlone) {
  ASSERT_NO_FATAL_FAILURE(CreateTestService(kNeverStarts));
  ScopedServiceHandle service(OpenServiceW(m_manager.get(), m_name.c_str(), SERVICE_START));
  ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr)) << GetLastError();
  ASSERT_TRUE(WaitUntil([this] { return State() == SERVICE_START_PENDING; }, kStateTimeoutMs));
  EXPECT_TRUE(CServiceOps::DoStopSevice(m_name));
  EXPECT_EQ(State(), static_cast<DWORD>(SERVICE_START_PENDING));
}

TEST_F(ServiceOpsTest, UninstallStopsARunningServiceAndDeletesIt) {
  ASSERT_NO_FATAL_FAILURE(CreateTestService(kSlowStop));
  ASSERT_NO_FATAL_FAILURE(StartRunning());
  EXPECT_TRUE(CServiceOps::DoUninstService(m_name));
  EXPECT_TRUE(WaitUntil([this] { return OpenError() == ERROR_SERVICE_DOES_NOT_EXIST; }, kStateTimeoutMs));
}

TEST_F(ServiceOpsTest, UninstallDeletesAServiceThatKeepsRunning) {
  ASSERT_NO_FATAL_FAILURE(CreateTestService(kNeverStops));
  ASSERT_NO_FATAL_FAILURE(StartRunning());
  const ULONGLONG begin = GetTickCount64();
  EXPECT_TRUE(CServiceOps::DoUninstService(m_name));
  // Eleven queries, ten polling delays apart.
  EXPECT_GE(GetTickCount64() - begin, 10 * kServiceMinPollDelayMs);
  EXPECT_EQ(State(), static_cast<DWORD>(SERVICE_STOP_PENDING));
  // Marked for deletion: the name cannot be created again until the process is gone.
  EXPECT_FALSE(CServiceOps::DoInstService(m_program, m_name));
}

// Each wait for a service's state, on a worker asked to stop while it waits: the wait ends at
// once as a failure, with its line, and the service is left as it is.
TEST_F(ServiceOpsTest, AStopRequestEndsTheWaitForAServiceAsAFailure) {
  using Operation = bool (*)(const std::wstring&);
  const struct {
    const char* name;
    const wchar_t* arguments;
    bool running;     // started before the operation
    DWORD waitState;  // the state the operation waits in
    Operation operation;
  } cases[] = {
      {"DoStartSevice", kNeverStarts, false, SERVICE_START_PENDING, &CServiceOps::DoStartSevice},
      {"DoStopSevice", kNeverStops, true, SERVICE_STOP_PENDING, &CServiceOps::DoStopSevice},
      {"DoUninstService", kNeverStops, true, SERVICE_STOP_PENDING, &CServiceOps::DoUninstService},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(CreateTestService(c.arguments));
    if (c.running) {
      ASSERT_NO_FATAL_FAILURE(StartRunning());
    }
    LogCapture log;
    StoppableStep step([&] { return c.operation(m_name); });
    ASSERT_TRUE(step.started());
    ASSERT_TRUE(WaitUntil([&] { return State() == c.waitState; }, kStateTimeoutMs));
    step.Stop();
    ASSERT_TRUE(step.EndsWithin(kStopEndsWithinMs));
    EXPECT_FALSE(step.result());
    EXPECT_TRUE(log.Has(std::string("WARN [CPubInst::") + c.name + "] stopped")) << log.Dump();
    // Still there: the uninstall gave up before deleting it.
    EXPECT_EQ(State(), c.waitState);
    RemoveService();
  }
}

TEST_F(ServiceOpsTest, DriverThatFailsToStartIsStillInstalled) {
  const std::wstring driver = Path(L"notadriver.sys");
  WriteBytes(driver, "not a driver");

  EXPECT_TRUE(CServiceOps::InstallDriverService(driver, m_name));
  const Config config = ReadConfig();
  EXPECT_EQ(config.type, static_cast<DWORD>(SERVICE_KERNEL_DRIVER));
  EXPECT_EQ(config.start, static_cast<DWORD>(SERVICE_DEMAND_START));
  EXPECT_EQ(config.errorControl, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
  EXPECT_EQ(config.displayName, m_name);
  EXPECT_EQ(State(), static_cast<DWORD>(SERVICE_STOPPED));

  // Installed already: opened and started again, still true.
  EXPECT_TRUE(CServiceOps::InstallDriverService(driver, m_name));

  EXPECT_TRUE(CServiceOps::DoUninstService(m_name));
  EXPECT_TRUE(WaitUntil([this] { return OpenError() == ERROR_SERVICE_DOES_NOT_EXIST; }, kStateTimeoutMs));
}

TEST_F(ServiceOpsTest, DriverThatCanBeNeitherCreatedNorOpenedFails) {
  // A name the manager refuses.
  EXPECT_FALSE(CServiceOps::InstallDriverService(Path(L"notadriver.sys"), L""));
}

}  // namespace
