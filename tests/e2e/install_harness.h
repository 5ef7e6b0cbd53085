// The install workflow driven as the window drives it, without the window: the environment check
// and the install task against the sample release on the HTTPS release server, with their install
// events read back from the collector.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pub_inst.h"
#include "product_machine.h"
#include "registry_test_support.h"
#include "release_files.h"
#include "setup_folders.h"
#include "task_notices.h"
#include "tasks/install_result.h"
#include "tasks/mini_init_task.h"
#include "tasks/mini_window_task.h"
#include "telemetry/install_event.h"
#include "temp_folder.h"
#include "test_http_server.h"
#include "util/component_selection.h"
#include "util/file_utils.h"
#include "util/json_utils.h"
#include "util/string_utils.h"

namespace e2e {

using product::kWaitMs;
using regtest::kView64;

inline constexpr const char* kTaskFile = kReleaseTaskFile;
inline constexpr char kStart[] =
    "Ins_Env|mini|\xE5\xBC\x80\xE5\xA7\x8B\xE6\xA3\x80\xE6\xB5\x8B\xE7\x8E\xAF\xE5\xA2\x83";
inline constexpr char kBegin[] =
    "Ins_Begin|mini|\xE5\xBC\x80\xE5\xA7\x8B\xE6\x89\xA7\xE8\xA1\x8C\xE5\xAE\x89\xE8\xA3\x85";
inline constexpr char kCopy[] = "Ins_Copy|mini|\xE5\xAE\x89\xE8\xA3\x85\xE6\x8B\xB7\xE8\xB4\x9D";
inline constexpr char kEnd[] = "Ins_End|mini|\xE5\xAE\x89\xE8\xA3\x85\xE5\xAE\x8C\xE6\x88\x90";
inline constexpr char kClearOld[] =
    "Ins_Del|mini|\xE6\xB8\x85\xE7\x90\x86\xE4\xB8\x8A\xE4\xB8\x80\xE4\xB8\xAA\xE5\xAE\x89\xE8\xA3\x85\xE7\x9A\x84"
    "\xE7\x89\x88\xE6\x9C\xAC";
inline constexpr char kClear2020[] =
    "Ins_Del|mini|\xE6\xB8\x85\xE7\x90\x86\xE4\xB8\x8A\x32\x30\x32\x30\xE5\xAE\x89\xE8\xA3\x85\xE7\x9A\x84\xE7\x89"
    "\x88\xE6\x9C\xAC";

// The report of the channel number written after the unpacking.
inline std::string ChannelReport() {
  const std::string channel = CPubInst::GetChannelNo();
  return "Ins_SetUserCodeID|Gen|{\"GetChannelNo\":\"" + channel + "\",\"ReadChannelNo\":\"" + channel +
         "\",\"bRet\":true}\n";
}

inline std::string SetupError(int code, const std::string& message, const std::string& base = "") {
  return "setup_error|mini|" + MakeInstallErrorJson(code, message, base);
}

class InstallWorkflowTest : public TempFolderTest {
 protected:
  void SetUp() override {
    REQUIRE_PEER(TlsServerUrl("QOR_TEST_HTTPS_PORT"), "QOR_TEST_HTTPS_PORT");
    TempFolderTest::SetUp();
    m_install = Path(L"QOR");
    m_www = ReleaseFolder();
    product::CleanMachine();
    // What an earlier test program that was cut off left is not this test's machine.
    for (const std::wstring& left : RunFoldersLeft()) RemoveTree(left);
    PointAt(kTaskFile, "RPASetupData_x64.rbz");
    SetComponentSelected("studio", true);
    SetComponentSelected("assist", true);
    SetComponentSelected("unattend", false);
  }
  void TearDown() override {
    product::CleanMachine();
    DeleteFileW(m_override.c_str());
    DeleteFileW((GetModuleFolderW() + L"promotion_package_config.json").c_str());
    // Every install's run folder goes with its task, whatever the outcome.
    EXPECT_EQ(RunFoldersLeft(), std::vector<std::wstring>{});
    for (const wchar_t* file : {L"e2e.task", L"e2e.rbz"}) DeleteFileW((m_www + file).c_str());
    SetPackageVersion("");
    TempFolderTest::TearDown();
  }

  // The override file beside the program names the task file and the 64-bit package.
  void PointAt(const std::string& taskUrl, const std::string& packageUrl) {
    auto full = [](const std::string& url) { return url.rfind("https://", 0) == 0 ? url : ReleaseUrl(url); };
    WriteBytes(m_override, "[InstallINFO]\r\nTaskUrl=" + full(taskUrl) + "\r\nDwUrl_x64=" + full(packageUrl) +
                               "\r\nDwUrl=" + ReleaseUrl("RPASetupData.rbz") + "\r\n");
  }
  // A task file of the release with edit applied, served as "e2e.task".
  void ServeTaskFile(const std::function<void(Json::Value&)>& edit) { ServeEditedTaskFile(L"e2e.task", edit); }

  // The check; the task file it verified goes to the next install, as the window hands it on.
  TaskRun Check() {
    m_eventMark = CollectedEvents(GetInstallEventContext().SessionId()).size();
    return DriveTask([] { return std::make_unique<MiniInitTask>(); },
                     {.onResult = [&](CBaseTask& task) { m_checked = static_cast<MiniInitTask&>(task).taskFileText; }});
  }
  TaskRun Install(const std::wstring& folder) {
    if (m_eventMark == kNoMark) m_eventMark = CollectedEvents(GetInstallEventContext().SessionId()).size();
    std::string checked = std::move(m_checked);
    m_checked.clear();
    return DriveTask(
        [&] { return std::make_unique<MiniWindowTask>(folder, false, L"", L"", checked); },
        {.onResult = [&](CBaseTask& task) { m_failure = static_cast<MiniWindowTask&>(task).GetFailureText(); }});
  }
  // The events of this session since the last Check (or the first Install after it), as
  // "type|setup type|message", once every queued event has reached the collector.
  std::vector<std::string> Events() {
    EXPECT_TRUE(WaitUntil([] { return GetInstallEventContext().Queue().Size() == 0; }, 30000));
    const Json::Value events = CollectedEvents(GetInstallEventContext().SessionId());
    std::vector<std::string> rows;
    for (Json::ArrayIndex i = static_cast<Json::ArrayIndex>(m_eventMark); i < events.size(); ++i) {
      rows.push_back(events[i]["msgtype"].asString() + "|" + events[i]["setup_type"].asString() + "|" +
                     events[i]["setup_msg"].asString());
    }
    m_eventMark = kNoMark;
    return rows;
  }
  // A clean install of the release into m_install, checked for its result only.
  void InstallRelease() {
    ASSERT_EQ(Check().Positions(NoticeKind::kCheckResult), std::vector<int>{CHECK_RESULT_CAN_INSTALL});
    ASSERT_EQ(Install(m_install).Positions(NoticeKind::kInstallResult), std::vector<int>{INSTALL_RESULT_SUCCESS});
    Events();
  }

  static constexpr size_t kNoMark = static_cast<size_t>(-1);
  std::wstring m_install;
  std::wstring m_www;
  std::wstring m_override = GetModuleFolderW() + L"RPAInstallConfig.ini";
  std::wstring m_failure;
  // The task file the last check verified, until an install takes it.
  std::string m_checked;
  size_t m_eventMark = kNoMark;
  regtest::KeyGuard m_keys{product::InstallKeys()};
};

}  // namespace e2e
