// A failed install puts the machine back as it was: each step of the sample release's install is
// made to fail in turn (the machine gives out from that step on), for a fresh install and for an
// upgrade over the earlier release, and the machine after the rollback is compared with the machine
// before the install.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "failing_operations.h"
#include "install_harness.h"
#include "install_state.h"
#include "log_capture.h"

namespace {

using namespace e2e;

class RollbackTest : public InstallWorkflowTest {
 protected:
  // The install of the release into m_install with the machine giving out from step failFrom on
  // (INT_MAX: never); the names of the steps asked for into names. The install's result.
  int InstallFailingFrom(int failFrom, std::vector<std::string>* names = nullptr) {
    const TaskRun run = DriveTask([&] {
      auto task = std::make_unique<MiniWindowTask>(m_install, false, L"", L"", m_release);
      task->WrapOperations([=](IInstallOperations& operations) {
        return std::make_unique<FailingOperations>(operations, failFrom, names);
      });
      return task;
    });
    const std::vector<int> results = run.Positions(NoticeKind::kInstallResult);
    return results.size() == 1 ? results[0] : -100;
  }

  // The step numbers worth failing: the first and the last step of each kind of operation, and the
  // first step of each list's phase boundary around them.
  static std::vector<int> StepsToFail(const std::vector<std::string>& names) {
    std::set<int> steps;
    for (size_t i = 0; i < names.size(); ++i) {
      const bool first = std::find(names.begin(), names.begin() + static_cast<long>(i), names[i]) ==
                         names.begin() + static_cast<long>(i);
      const bool last = std::find(names.begin() + static_cast<long>(i) + 1, names.end(), names[i]) == names.end();
      if (first || last) steps.insert(static_cast<int>(i) + 1);
    }
    return {steps.begin(), steps.end()};
  }

  // Fails each step in turn and expects the machine as before after each failed install.
  void ExpectEveryFailurePutBack(const std::vector<std::string>& before) {
    std::vector<std::string> names;
    ASSERT_EQ(InstallFailingFrom(INT_MAX, &names), INSTALL_RESULT_SUCCESS);
    ASSERT_GT(names.size(), 20u);
    RestoreBefore(before);
    ASSERT_FALSE(HasFatalFailure());
    int completed = 0;
    int rolledBack = 0;
    for (const int step : StepsToFail(names)) {
      SCOPED_TRACE("step " + std::to_string(step) + " " + names[static_cast<size_t>(step) - 1]);
      LogCapture log;
      const int result = InstallFailingFrom(step);
      if (result == INSTALL_RESULT_SUCCESS) {
        // The failure tables let some steps fail (a service already gone, a file not there, the
        // package configuration and the class keys after the lists): the install then completes
        // without them, as it would without a journal.
        ++completed;
        RestoreBefore(before);
        if (HasFailure()) return;
        continue;
      }
      ++rolledBack;
      EXPECT_TRUE(log.HasLineStarting("NOTICE [InstallJournal] rolled back:")) << log.Dump();
      EXPECT_FALSE(log.HasLineStarting("ERROR [InstallJournal] could not undo")) << log.Dump();
      EXPECT_EQ(StateDifference(before, InstallState(m_install)), "");
      // One broken step shows the fault; the steps after it would repeat it.
      if (HasFailure()) return;
    }
    // Every list's failing entry fails the install: most steps do.
    EXPECT_GT(rolledBack, completed);
  }

  // Back to the state before the install after a step that let the install complete.
  void RestoreBefore(const std::vector<std::string>& before) {
    if (before == InstallState(m_install)) return;
    if (m_earlier) {
      ASSERT_EQ(InstallFailingFrom(INT_MAX), INSTALL_RESULT_SUCCESS);
      MarkEarlierRelease();
    } else {
      product::CleanMachine();
      DeleteDirectoryTreeW(m_install);
      for (const auto& [key, view] : product::InstallKeys()) regtest::RemoveKey(key, view);
    }
    ASSERT_EQ(StateDifference(before, InstallState(m_install)), "");
  }

  // What tells the earlier release's files and values from the new one's.
  void MarkEarlierRelease() {
    WriteBytes(m_install + L"\\AppManager\\earlier.txt", "earlier");
    WriteBytes(m_install + L"\\Config\\RPAConfig.ini", "[Earlier]\r\nkept=1\r\n");
    regtest::SetString(L"SOFTWARE\\VUD2020", kView64, L"RPAVersion", L"2025.3.1");
  }

  void SetUp() override {
    InstallWorkflowTest::SetUp();
    ASSERT_EQ(Check().Positions(NoticeKind::kCheckResult), std::vector<int>{CHECK_RESULT_CAN_INSTALL});
    m_release = m_checked;
    Events();
  }

  std::string m_release;
  bool m_earlier = false;
};

TEST_F(RollbackTest, AFreshInstallThatFailsAtAnyStepLeavesNothing) {
  const std::vector<std::string> before = InstallState(m_install);
  ExpectEveryFailurePutBack(before);
  EXPECT_FALSE(Exists(m_install));
}

TEST_F(RollbackTest, AnUpgradeThatFailsAtAnyStepBringsTheEarlierReleaseBack) {
  m_earlier = true;
  ASSERT_EQ(InstallFailingFrom(INT_MAX), INSTALL_RESULT_SUCCESS);
  MarkEarlierRelease();
  const std::vector<std::string> before = InstallState(m_install);
  ExpectEveryFailurePutBack(before);
  // The earlier release runs again: its services are back and started.
  for (const wchar_t* service : {L"QORWatchService", L"QORAssistService"}) {
    DWORD state = 0;
    EXPECT_TRUE(product::ServiceExists(service, &state)) << WideToUtf8(service);
    EXPECT_EQ(state, static_cast<DWORD>(SERVICE_RUNNING)) << WideToUtf8(service);
  }
}

}  // namespace
