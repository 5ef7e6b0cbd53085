// Starting the installed product for real: stand-in programs in an install folder, with and without
// the promotion file beside the installer program.
#include "tasks/installed_product.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "product_machine.h"
#include "temp_folder.h"
#include "util/file_utils.h"

namespace {

// Checks which of two installed programs is started, depending on whether a promotion file lies
// beside the test program. Copies of a stub program stand in both places, and a ".started" file
// next to a copy shows that it ran. Each row rebuilds the install folder, sets or removes the
// promotion file, starts the product, and then looks at the markers and the log.
constexpr DWORD kStartWaitMs = 20000;

class InstalledProductTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    m_promotion = GetModuleFolderW() + L"promotion_package_config.json";
  }
  void TearDown() override {
    DeleteFileW(m_promotion.c_str());
    // The processes end before the base class clears the folder, since Windows does not delete the
    // program file of a running process.
    product::EndProcesses(L"QORStudio.exe");
    product::EndProcesses(L"DEVAveDud.exe");
    TempFolderTest::TearDown();
  }

  std::wstring m_promotion;
};

TEST_F(InstalledProductTest, StartsTheApplicationManagerOnlyForAPromotion) {
  const struct {
    const char* name;
    bool promotion;
    const wchar_t* started;
    const wchar_t* notStarted;
    const char* line;
  } cases[] = {
      {"no promotion file", false, L"QOR\\Studio\\QORStudio.exe", L"QOR\\AppManager\\DEVAveDud.exe",
       "NOTICE MiniInitTask::CheckInstallEnvirrun QORStudio.exe"},
      {"a promotion file beside the installer", true, L"QOR\\AppManager\\DEVAveDud.exe", L"QOR\\Studio\\QORStudio.exe",
       "NOTICE MiniInitTask::CheckInstallEnvirrun DEVAveDud.exe"},
  };
  for (const auto& c : cases) {
    // Clears the markers of the row before, which would otherwise count as a start in this one.
    RemoveTree(Path(L"QOR"));
    for (const wchar_t* folder : {L"QOR", L"QOR\\Studio", L"QOR\\AppManager"}) MakeFolder(Path(folder));
    // Both programs are present in every row, so the choice can come only from the promotion file.
    for (const wchar_t* program : {c.started, c.notStarted}) {
      ASSERT_TRUE(CopyFileW((GetModuleFolderW() + L"stub_program.exe").c_str(), Path(program).c_str(), FALSE))
          << c.name;
    }
    if (c.promotion) {
      WriteBytes(m_promotion, "{\"appno\":\"A1\"}");
    } else {
      DeleteFileW(m_promotion.c_str());
    }
    LogCapture log;
    StartInstalledProduct(Path(L"QOR"), kCheckInstallEnvirCaller);
    EXPECT_TRUE(WaitUntil([&] { return Exists(Path(c.started) + L".started"); }, kStartWaitMs)) << c.name;
    // Looked at only after the expected program has reported, or the wait has run out.
    EXPECT_FALSE(Exists(Path(c.notStarted) + L".started")) << c.name;
    EXPECT_TRUE(log.Has(c.line)) << c.name << "\n" << log.Dump();
    product::EndProcesses(L"QORStudio.exe");
    product::EndProcesses(L"DEVAveDud.exe");
  }
}

}  // namespace
