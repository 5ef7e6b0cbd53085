// The fixture of the tests that run the test service program: a service name of the test's own,
// the service removed after the test, and its state read through the service control manager.
#pragma once

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "engine/service_ops.h"
#include "temp_folder.h"
#include "util/file_utils.h"
#include "util/scoped_handle.h"

// How long a test waits for the test service to reach a state.
inline constexpr DWORD kStateTimeoutMs = 15000;

// Each test has a service name of its own; whatever it created is removed afterwards, also when it
// failed half-way (a service left behind would come back at every start of the Wine server).
class TestServiceTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    m_manager.reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    ASSERT_TRUE(m_manager) << GetLastError();
    static int counter = 0;
    m_name = L"QorSvcTest" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++counter);
    m_program = GetModuleFolderW() + L"test_service.exe";
    ASSERT_TRUE(FileExistsW(m_program));
  }

  void TearDown() override {
    RemoveService();
    TempFolderTest::TearDown();
  }

  void RemoveService() {
    ScopedServiceHandle service(OpenServiceW(m_manager.get(), m_name.c_str(), SERVICE_ALL_ACCESS));
    if (!service) return;
    // A test service made to hang is ended the hard way.
    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    if (QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                             &needed) &&
        status.dwProcessId != 0) {
      ScopedKernelHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, status.dwProcessId));
      if (process) {
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), kStateTimeoutMs);
      }
    }
    DeleteService(service.get());
    service.reset();
    EXPECT_TRUE(WaitUntil([this] { return OpenError() == ERROR_SERVICE_DOES_NOT_EXIST; }, kStateTimeoutMs))
        << "service left behind";
  }

  // The test program's image path with these arguments.
  std::wstring Image(const std::wstring& arguments) const { return L"\"" + m_program + L"\" " + arguments; }

  // Starts the service outside the operations under test and waits until it runs.
  void StartRunning() {
    ScopedServiceHandle service(OpenServiceW(m_manager.get(), m_name.c_str(), SERVICE_START));
    ASSERT_TRUE(service) << GetLastError();
    ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr)) << GetLastError();
    ASSERT_TRUE(WaitUntil([this] { return State() == SERVICE_RUNNING; }, kStateTimeoutMs));
  }

  // The current state; 0 when the service cannot be queried.
  DWORD State() {
    ScopedServiceHandle service(OpenServiceW(m_manager.get(), m_name.c_str(), SERVICE_QUERY_STATUS));
    SERVICE_STATUS status = {};
    if (!service || !QueryServiceStatus(service.get(), &status)) return 0;
    return status.dwCurrentState;
  }

  // The error of opening the service; 0 when it opens.
  DWORD OpenError() {
    ScopedServiceHandle service(OpenServiceW(m_manager.get(), m_name.c_str(), SERVICE_QUERY_STATUS));
    return service ? 0 : GetLastError();
  }

  ScopedServiceHandle m_manager;
  std::wstring m_name;
  std::wstring m_program;
};
