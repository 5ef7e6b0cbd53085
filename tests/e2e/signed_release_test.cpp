// Signed releases end to end, in a program that trusts the two test release keys: the check and the
// install verify the task file's signature and what it signs before anything is installed, a
// package is checked against the signed digest and size, an installed release raises the
// machine's serial, and a release in a folder (/SOURCE=) is verified exactly as a download.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "engine/release_serial.h"
#include "install_harness.h"
#include "log_capture.h"
#include "net/release_signature.h"
#include "tasks/release_source.h"

namespace e2e {
namespace {

// The serial the build gives the sample release.
constexpr long long kSampleSerial = 10;

// Forgets the machine's highest verified serial.
void ForgetSerial() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kReleaseSerialKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
    return;
  }
  RegDeleteValueW(key, kReleaseSerialValue);
  RegCloseKey(key);
}

std::string TestKey(const wchar_t* name) { return ReadBytes(GetModuleFolderW() + L"test-keys\\" + name); }

// The signature file of bytes made with the private key in pem.
std::string SignatureOf(const std::string& bytes, const std::string& pem) {
  std::string problem;
  const std::string signature = SignTaskFile(bytes, pem, problem);
  EXPECT_TRUE(problem.empty()) << problem;
  return signature;
}

class SignedReleaseTest : public InstallWorkflowTest {
 protected:
  void SetUp() override {
    InstallWorkflowTest::SetUp();
    ASSERT_TRUE(BuildReleaseKeys().required) << "this program must trust the test release keys";
    m_first = TestKey(L"release_key_1.pem");
    m_second = TestKey(L"release_key_2.pem");
    m_untrusted = TestKey(L"untrusted_key.pem");
    ASSERT_FALSE(m_first.empty());
  }
  void TearDown() override {
    DeleteFileW((m_www + L"e2e.task.sig").c_str());
    SetSetupCommand(SetupCommand{});
    InstallWorkflowTest::TearDown();
  }
  // The release's task file with edit applied, served as e2e.task with the signature signature
  // makes of its bytes ("" for none), and the check pointed at it.
  void Serve(const std::function<void(Json::Value&)>& edit,
             const std::function<std::string(const std::string&)>& signature) {
    ServeTaskFile(edit);
    const std::string bytes = ReadBytes(m_www + L"e2e.task");
    const std::string sig = signature(bytes);
    DeleteFileW((m_www + L"e2e.task.sig").c_str());
    if (!sig.empty()) WriteBytes(m_www + L"e2e.task.sig", sig);
    PointAt("e2e.task", "RPASetupData_x64.rbz");
  }
  std::string m_first, m_second, m_untrusted;
  regtest::KeyGuard m_serial{{{kReleaseSerialKey, kView64}}};
};

// Every way a task file can fail its signature or what the signature vouches for fails the check
// as a task file that could not be downloaded (each attempt), with a line that says which; the two
// trusted keys and an equal serial pass.
TEST_F(SignedReleaseTest, TheCheckTakesOnlyATaskFileTheBuildsKeysVouchFor) {
  auto by = [](const std::string& pem) { return [pem](const std::string& bytes) { return SignatureOf(bytes, pem); }; };
  const auto unchanged = [](Json::Value&) {};
  const struct {
    const char* name;
    std::function<void(Json::Value&)> edit;
    std::function<std::string(const std::string&)> signature;
    long long machineSerial;
    int result;
    const char* logged;  // the refusal's words; "" for a verified file
  } cases[] = {
      {"signed with the first key", unchanged, by(m_first), 0, CHECK_RESULT_CAN_INSTALL, ""},
      {"signed with the second key", unchanged, by(m_second), 0, CHECK_RESULT_CAN_INSTALL, ""},
      {"the same serial as the installed release", unchanged, by(m_first), kSampleSerial, CHECK_RESULT_CAN_INSTALL, ""},
      {"one byte changed after signing", unchanged,
       [&](const std::string& bytes) {
         std::string changed = bytes;
         changed[changed.size() / 2] ^= 1;
         return SignatureOf(changed, m_first);
       },
       0, CHECK_RESULT_TASK_FAILED, "refused: wrong signature"},
      {"no signature", unchanged, [](const std::string&) { return std::string(); }, 0, CHECK_RESULT_TASK_FAILED,
       "refused: missing signature"},
      {"a key the build does not trust", unchanged, by(m_untrusted), 0, CHECK_RESULT_TASK_FAILED,
       "refused: unknown key"},
      {"a signature that is no signature", unchanged, [](const std::string&) { return std::string("{\"key\":1}"); }, 0,
       CHECK_RESULT_TASK_FAILED, "refused: malformed signature"},
      {"expired", [](Json::Value& root) { root[kReleaseExpiresMember] = "2026-01-01T00:00:00Z"; }, by(m_first), 0,
       CHECK_RESULT_TASK_FAILED, "refused: expired"},
      {"older than the installed release", unchanged, by(m_first), kSampleSerial + 1, CHECK_RESULT_TASK_FAILED,
       "refused: lower serial"},
      {"without the packages' sizes", [](Json::Value& root) { root.removeMember(kPackageSizeMember); }, by(m_first), 0,
       CHECK_RESULT_TASK_FAILED, "refused: malformed signed members"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetSerial();
    if (c.machineSerial > 0) {
      ASSERT_TRUE(RecordVerifiedReleaseSerial(c.machineSerial));
    }
    Serve(c.edit, c.signature);
    LogCapture log;
    EXPECT_EQ(Check().Positions(NoticeKind::kCheckResult), std::vector<int>{c.result}) << log.Dump();
    const std::string refused = "ERROR [Release] the task file " + ReleaseUrl("e2e.task") + " is refused: ";
    size_t refusals = 0;
    for (const std::string& line : log.Lines()) refusals += line.rfind(refused, 0) == 0;
    if (*c.logged == '\0') {
      EXPECT_EQ(refusals, 0u) << log.Dump();
      EXPECT_TRUE(log.HasLineContaining("Release signature verified: key ")) << log.Dump();
    } else {
      EXPECT_EQ(refusals, 3u) << log.Dump();
      EXPECT_TRUE(log.HasLineContaining(c.logged)) << log.Dump();
    }
    Events();
  }
}

// The install verifies the task file it downloads itself (one not handed on by a check) the same
// way, and a package whose bytes are not the signed ones is refused; nothing is installed.
TEST_F(SignedReleaseTest, AnInstallTakesOnlyTheSignedTaskFileAndPackage) {
  const std::string package = ReadBytes(m_www + L"RPASetupData_x64.rbz");
  struct Case {
    const char* name;
    std::function<void()> serve;
    const char* logged;
  };
  const Case cases[] = {
      {"a task file changed after signing",
       [&] { Serve([](Json::Value&) {}, [&](const std::string& bytes) { return SignatureOf(bytes + " ", m_first); }); },
       "refused: wrong signature"},
      {"a package of other bytes than the signed ones",
       [&] {
         std::string swapped = package;
         swapped[swapped.size() / 3] ^= 0x5A;
         WriteBytes(m_www + L"e2e.rbz", swapped);
         Serve([](Json::Value&) {}, [&](const std::string& bytes) { return SignatureOf(bytes, m_first); });
         PointAt("e2e.task", "e2e.rbz");
       },
       " is damaged: its SHA-256 is "},
      {"a package of another size than the signed one",
       [&] {
         WriteBytes(m_www + L"e2e.rbz", package + "extra");
         Serve([](Json::Value&) {}, [&](const std::string& bytes) { return SignatureOf(bytes, m_first); });
         PointAt("e2e.task", "e2e.rbz");
       },
       " bytes, the task file names "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve();
    LogCapture log;
    EXPECT_EQ(Install(m_install).Positions(NoticeKind::kInstallResult),
              std::vector<int>{INSTALL_RESULT_DOWNLOAD_FAILED})
        << log.Dump();
    EXPECT_TRUE(log.HasLineContaining(c.logged)) << log.Dump();
    EXPECT_FALSE(FileExistsW(m_install + L"\\Studio\\QORStudio.exe"));
    EXPECT_EQ(ReadVerifiedReleaseSerial(), 0);
    Events();
  }
}

// A verified release installs, and from then on this machine refuses one of a lower serial.
TEST_F(SignedReleaseTest, AnInstalledReleaseRaisesTheMachinesSerial) {
  ASSERT_EQ(ReadVerifiedReleaseSerial(), 0);
  PointAt(kTaskFile, "RPASetupData_x64.rbz");
  ASSERT_EQ(Check().Positions(NoticeKind::kCheckResult), std::vector<int>{CHECK_RESULT_CAN_INSTALL});
  EXPECT_EQ(ReadVerifiedReleaseSerial(), 0);  // a check alone raises nothing
  ASSERT_EQ(Install(m_install).Positions(NoticeKind::kInstallResult), std::vector<int>{INSTALL_RESULT_SUCCESS});
  EXPECT_EQ(ReadVerifiedReleaseSerial(), kSampleSerial);
  Events();
  product::CleanMachine();
  // An older release, signed as well as the sample one, is refused now.
  Serve([](Json::Value& root) { root[kReleaseSerialMember] = static_cast<Json::Int64>(kSampleSerial - 1); },
        [&](const std::string& bytes) { return SignatureOf(bytes, m_first); });
  LogCapture log;
  EXPECT_EQ(Check().Positions(NoticeKind::kCheckResult), std::vector<int>{CHECK_RESULT_TASK_FAILED});
  EXPECT_TRUE(log.HasLineContaining("refused: lower serial")) << log.Dump();
  Events();
}

// A release in a folder: the task file, its signature and the package are taken from there and
// verified as if downloaded; a package changed in the folder is refused and nothing installed.
TEST_F(SignedReleaseTest, AReleaseInAFolderIsVerifiedAsADownload) {
  const std::wstring source = Path(L"Release Share");
  MakeFolder(source);
  for (const wchar_t* file : {L"RPA_Setup_Mini_Data_en.task", L"RPA_Setup_Mini_Data_en.task.sig",
                              L"RPASetupData_x64.rbz", L"RPASetupData.rbz"}) {
    WriteBytes(source + L"\\" + file, ReadBytes(m_www + file));
  }
  // The override file's addresses lead nowhere: only the folder can serve.
  PointAt("https://127.0.0.1:9/RPA_Setup_Mini_Data_en.task", "https://127.0.0.1:9/RPASetupData_x64.rbz");
  const SetupCommand command = ParseSetupCommand(L"/SOURCE=\"" + source + L"\"");
  ASSERT_EQ(command.error, "");
  SetSetupCommand(command);
  {
    LogCapture log;
    ASSERT_EQ(Check().Positions(NoticeKind::kCheckResult), std::vector<int>{CHECK_RESULT_CAN_INSTALL}) << log.Dump();
    EXPECT_TRUE(log.HasLineContaining("[Release] reads RPA_Setup_Mini_Data_en.task.sig from the folder "))
        << log.Dump();
    ASSERT_EQ(Install(m_install).Positions(NoticeKind::kInstallResult), std::vector<int>{INSTALL_RESULT_SUCCESS})
        << log.Dump();
    EXPECT_TRUE(FileExistsW(m_install + L"\\Studio\\QORStudio.exe"));
    Events();
  }
  product::CleanMachine();
  RemoveTree(m_install);
  std::string package = ReadBytes(source + L"\\RPASetupData_x64.rbz");
  package[package.size() / 2] ^= 0x33;
  WriteBytes(source + L"\\RPASetupData_x64.rbz", package);
  LogCapture log;
  ASSERT_EQ(Check().Positions(NoticeKind::kCheckResult), std::vector<int>{CHECK_RESULT_CAN_INSTALL});
  EXPECT_EQ(Install(m_install).Positions(NoticeKind::kInstallResult), std::vector<int>{INSTALL_RESULT_DOWNLOAD_FAILED});
  EXPECT_TRUE(log.HasLineContaining(" is damaged: its SHA-256 is ")) << log.Dump();
  EXPECT_FALSE(FileExistsW(m_install + L"\\Studio\\QORStudio.exe"));
  Events();
}

}  // namespace
}  // namespace e2e
