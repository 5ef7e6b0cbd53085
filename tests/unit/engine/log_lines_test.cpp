// The exact log lines of the machine operations' main failure paths: support reads them.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pub_inst.h"
#include "log_capture.h"
#include "temp_folder.h"
#include "util/string_utils.h"

namespace {

// Drives CPubInst operations into their failure paths and compares the complete captured log with
// the expected lines. Each table row pairs an operation with its exact lines and runs under a
// fresh LogCapture, so rows do not mix. Service and program names carry the process id, which
// makes it very unlikely that they exist on the machine.
class OperationLogTest : public TempFolderTest {};

TEST_F(OperationLogTest, FailurePathsWriteTheirLines) {
  const std::string pid = std::to_string(GetCurrentProcessId());
  const std::wstring service = L"QorNoSuchService" + Utf8ToWide(pid);
  const std::wstring program = L"qor_no_such_program_" + Utf8ToWide(pid) + L".exe";
  const std::wstring busy = Path(L"busy.dll");
  const std::wstring missingProgram = Path(L"missing.exe");
  const std::string folder = WideToUtf8(m_folder);
  WriteBytes(busy, "busy");
  // Held without delete sharing, so the deletion fails.
  HANDLE held = CreateFileW(busy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // Without the open handle the deletion would succeed and the first row would have no failure to
  // log.
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  const struct {
    const char* name;
    std::function<void()> operation;
    std::vector<std::string> lines;
  } cases[] = {
      {"file in use", [&] { CPubInst::DoDelFile(busy); }, {"ERROR DoDelFile failed," + WideToUtf8(busy) + "."}},
      {"relative folder",
       [&] { CPubInst::DoDelPath(L"Robot"); },
       {"ERROR [CPubInst::DoDelPath] refused, not an absolute path:Robot"}},
      {"drive root",
       [&] { CPubInst::DoClearInstPath(L"C:\\"); },
       {"ERROR [CPubInst::DoClearInstPath] refused, a drive root or system folder:C:\\"}},
      {"whole HKLM subtree",
       [&] { CPubInst::DoDelRegKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\", L"", true); },
       {"ERROR [CPubInst::DoDelRegKey] refused, a key directly below HKEY_LOCAL_MACHINE:SOFTWARE\\"}},
      {"process not running",
       [&] { CPubInst::DoKillEXE(program); },
       {"NOTICE [CPubInst::DoKillEXE] not find Process named " + WideToUtf8(program)}},
      {"process without a name", [&] { CPubInst::DoKillEXE(L""); }, {"ERROR [CPubInst::DoKillEXE] path is Empty."}},
      {"program missing",
       [&] { CPubInst::DoRunExe(missingProgram, L"/S"); },
       {"ERROR [CPubInst::DoRunExe] CreateProcess failed, 2, " + WideToUtf8(missingProgram) + " /S."}},
      {"stop a missing service",
       [&] { CPubInst::DoStopSevice(service); },
       {"NOTICE [CPubInst::DoStopSevice] service: " + WideToUtf8(service) + ".",
        "NOTICE [CPubInst::DoStopSevice] service not exist"}},
      {"start a missing service",
       [&] { CPubInst::DoStartSevice(service); },
       {"ERROR DoStartSevice OpenService failed, 1060."}},
      {"delete a missing service",
       [&] { CPubInst::DoUninstService(service); },
       {"NOTICE [CPubInst::DoUninstService] DoUninstService service: " + WideToUtf8(service) + ".",
        "NOTICE [CPubInst::DoUninstService] DoUninstService service not exist"}},
      {"shortcut without a target",
       [&] { CPubInst::DoAddShortCut(L"", Path(L"a.lnk"), false); },
       {"NOTICE CPubInst::DoAddShortCut :," + folder + "\\a.lnk", "ERROR CPubInst::DoAddShortCut failure:"}},
      {"INI file missing",
       [&] { CPubInst::DoWriteConfig(Path(L"missing.ini"), L"s", L"k", L"v"); },
       {"ERROR [CPubInst::DoWriteConfig] strFilePath=" + folder + "\\missing.ini"}},
  };
  for (const auto& c : cases) {
    LogCapture log;
    c.operation();
    // The whole list is compared, so an extra line, a missing one or a changed order fails too.
    EXPECT_EQ(log.Lines(), c.lines) << c.name;
  }
  // Closed after the loop, because the file must stay in use while the rows run, and before the
  // fixture ends, because an open file would keep the temporary folder from being removed.
  CloseHandle(held);
}

}  // namespace
