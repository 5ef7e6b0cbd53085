// Tests of the installed-version queries and the string value checks.
#include "engine/installed_version.h"

#include <cstring>

#include <gtest/gtest.h>

#include "registry_test_support.h"
#include "temp_folder.h"
#include "util/file_utils.h"

using regtest::kView32;
using regtest::kView64;

namespace {

// Checks how the installed version and folder are read from two registry keys, this newer one and
// the older one below. DecodeRegString is tried first on raw bytes, then the CInstalledVersion
// queries run on real registry values written through regtest. The tests fix which query falls
// back to which key, and that a value that cannot be used reads as empty. Each test sets up its
// own values while the fixture's key guard is alive.
const wchar_t kNewKey[] = L"SOFTWARE\\VUD2020";
const wchar_t kOldKey[] = L"SOFTWARE\\RPA";

// Gives the raw UTF-16 bytes with a chosen number of closing zeros. With 0 the string is left
// unclosed; adding a single '\0' byte to the result makes its length odd.
std::string Bytes(const std::wstring& text, size_t zeros) {
  std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
  bytes.append(zeros * sizeof(wchar_t), '\0');
  return bytes;
}

// No data at all is a valid empty string, but data without a closing zero is refused. Variables
// such as %ProgramFiles% stay unexpanded. In the case with a zero inside, six characters and the
// closing zero make 14 bytes, and reading stops after C:\A.
TEST(DecodeRegStringTest, OnlyWellFormedStringsRead) {
  struct Case {
    const char* name;
    DWORD type;
    std::string bytes;
    std::optional<std::wstring> expected;
  } cases[] = {
      {"plain", REG_SZ, Bytes(L"2026.1.0", 1), L"2026.1.0"},
      {"expandable", REG_EXPAND_SZ, Bytes(L"%ProgramFiles%\\QOR", 1), L"%ProgramFiles%\\QOR"},
      {"no data", REG_SZ, "", L""},
      {"only the zero", REG_SZ, Bytes(L"", 1), L""},
      {"two zeros", REG_SZ, Bytes(L"C:\\QOR", 2), L"C:\\QOR"},
      {"stops at a zero inside", REG_SZ, Bytes(std::wstring(L"C:\\A\0B", 6), 1), L"C:\\A"},
      {"no closing zero", REG_SZ, Bytes(L"C:\\QOR", 0), std::nullopt},
      {"odd length", REG_SZ, Bytes(L"C:\\QOR", 1) + '\0', std::nullopt},
      {"one byte", REG_SZ, std::string(1, '\0'), std::nullopt},
      {"multi-string", REG_MULTI_SZ, Bytes(L"C:\\QOR", 2), std::nullopt},
      {"number", REG_DWORD, std::string("\x01\0\0\0", 4), std::nullopt},
      {"binary", REG_BINARY, Bytes(L"C:\\QOR", 1), std::nullopt},
  };
  for (const Case& c : cases) {
    // Comparing optionals keeps a refused value (nullopt) apart from an empty string.
    EXPECT_EQ(
        DecodeRegString(c.type, reinterpret_cast<const BYTE*>(c.bytes.data()), static_cast<DWORD>(c.bytes.size())),
        c.expected)
        << c.name;
  }
}

// A file image of the given size with the header offset at 0x3C and a machine field behind it.
class InstalledVersionTest : public TempFolderTest {
 protected:
  regtest::KeyGuard m_keys{regtest::ProductKeys()};
};

TEST_F(InstalledVersionTest, NothingRegisteredReadsEmpty) {
  EXPECT_EQ(CInstalledVersion::GetLastVersion(), L"");
  EXPECT_EQ(CInstalledVersion::GetLastInstallPath(), L"");
  EXPECT_EQ(CInstalledVersion::GetLastInstallPathNew(), L"");
  EXPECT_EQ(CInstalledVersion::GetLastInstallPathOld(), L"");
  EXPECT_EQ(CInstalledVersion::GetLastInstallPathOld2020(), L"");
  EXPECT_EQ(CInstalledVersion::GetLastInstallVersionOld(), L"");
}

// With both keys filled, the version and path queries prefer the newer key, while
// GetLastInstallVersionOld still reads the older one.
TEST_F(InstalledVersionTest, CurrentProductLineIsReadFromItsKey) {
  regtest::SetString(kNewKey, kView64, L"RPAVersion", L"2026.1.0");
  regtest::SetString(kNewKey, kView64, L"RPAPath", m_folder);
  regtest::SetString(kOldKey, kView64, L"RPAVersion", L"2020.5.0");
  regtest::SetString(kOldKey, kView64, L"RPAPath", L"C:\\NoSuchOldFolder");
  EXPECT_EQ(CInstalledVersion::GetLastVersion(), L"2026.1.0");
  EXPECT_EQ(CInstalledVersion::GetLastInstallPath(), m_folder);
  EXPECT_EQ(CInstalledVersion::GetLastInstallPathNew(), m_folder);
  // Despite its name, this query gives the newer key's folder here.
  EXPECT_EQ(CInstalledVersion::GetLastInstallPathOld2020(), m_folder);
  EXPECT_EQ(CInstalledVersion::GetLastInstallVersionOld(), L"2020.5.0");
}

TEST_F(InstalledVersionTest, OnlyTheOlderLineRegistered) {
  regtest::SetString(kOldKey, kView64, L"RPAVersion", L"2020.5.0");
  regtest::SetString(kOldKey, kView64, L"RPAPath", m_folder);
  EXPECT_EQ(CInstalledVersion::GetLastVersion(), L"2020.5.0");
  // Without the newer key there is no fallback for the path, although GetLastVersion above does
  // fall back. The next test shows the path falling back once the newer key exists but lacks
  // RPAPath.
  EXPECT_EQ(CInstalledVersion::GetLastInstallPath(), L"");
  EXPECT_EQ(CInstalledVersion::GetLastInstallPathNew(), L"");
  EXPECT_EQ(CInstalledVersion::GetLastInstallVersionOld(), L"2020.5.0");
  EXPECT_EQ(CInstalledVersion::GetLastInstallPathOld(), m_folder);
}

TEST_F(InstalledVersionTest, NewerKeyWithoutTheValueFallsBackToTheOlderKey) {
  // An unrelated value creates the newer key without RPAVersion or RPAPath, which is the state
  // that makes both queries turn to the older key.
  regtest::SetString(kNewKey, kView64, L"Other", L"x");
  regtest::SetString(kOldKey, kView64, L"RPAVersion", L"2020.5.0");
  regtest::SetString(kOldKey, kView64, L"RPAPath", L"D:\\OldQOR");
  EXPECT_EQ(CInstalledVersion::GetLastVersion(), L"2020.5.0");
  EXPECT_EQ(CInstalledVersion::GetLastInstallPath(), L"D:\\OldQOR");
  EXPECT_EQ(CInstalledVersion::GetLastInstallPathNew(), L"");

  regtest::RemoveKey(kOldKey, kView64);
  EXPECT_EQ(CInstalledVersion::GetLastVersion(), L"");
  EXPECT_EQ(CInstalledVersion::GetLastInstallPath(), L"");
}

// GetLastInstallPathOld checks the older key's path on disk: if nothing is there, or a file
// instead of a folder, it answers with the newer key's path.
TEST_F(InstalledVersionTest, OldPathThatIsNoFolderGivesTheNewerPath) {
  regtest::SetString(kOldKey, kView64, L"RPAPath", Path(L"gone"));
  regtest::SetString(kNewKey, kView64, L"RPAPath", m_folder);
  EXPECT_EQ(CInstalledVersion::GetLastInstallPathOld(), m_folder);
  // A file of that name is no folder either.
  WriteBytes(Path(L"gone"), "x");
  EXPECT_EQ(CInstalledVersion::GetLastInstallPathOld(), m_folder);
}

// Three kinds of damage are covered: a number in place of text, a string without its closing zero,
// and a string with an odd number of bytes.
TEST_F(InstalledVersionTest, MalformedValuesReadAsAbsent) {
  const DWORD number = 2026;
  regtest::SetValue(kNewKey, kView64, L"RPAPath", REG_DWORD, &number, sizeof(number));
  regtest::SetExactValue(kNewKey, kView64, L"RPAVersion", REG_SZ, Bytes(L"2026.1.0", 0));
  regtest::SetExactValue(kOldKey, kView64, L"RPAVersion", REG_SZ, Bytes(L"2020.5.0", 1) + '\0');
  EXPECT_EQ(CInstalledVersion::GetLastInstallPathNew(), L"");
  EXPECT_EQ(CInstalledVersion::GetLastInstallPathOld2020(), L"");
  // Both keys hold a version here, but the newer one is unclosed and the older one has an odd
  // length, so the fallback finds nothing usable either.
  EXPECT_EQ(CInstalledVersion::GetLastVersion(), L"");
  EXPECT_EQ(CInstalledVersion::GetLastInstallVersionOld(), L"");

  // 259 characters fill the buffer exactly; one more does not fit.
  const std::wstring fits(259, L'p');
  regtest::SetString(kNewKey, kView64, L"RPAPath", fits);
  EXPECT_EQ(CInstalledVersion::GetLastInstallPathNew(), fits);
  // With its closing zero this takes 261 characters against a buffer of 260. The value must read
  // as empty, since a path cut short would name a different folder.
  regtest::SetString(kNewKey, kView64, L"RPAPath", fits + L"p");
  EXPECT_EQ(CInstalledVersion::GetLastInstallPathNew(), L"");
}

// These values would be found in the 64-bit view. Windows redirects a 32-bit process to this
// branch unless it asks for the 64-bit view, so the queries must ask for it in either build.
TEST_F(InstalledVersionTest, KeysInTheRedirectedBranchAreNotSeen) {
  regtest::SetString(kNewKey, kView32, L"RPAVersion", L"2026.1.0");
  regtest::SetString(kNewKey, kView32, L"RPAPath", m_folder);
  regtest::SetString(kOldKey, kView32, L"RPAVersion", L"2020.5.0");
  regtest::SetString(kOldKey, kView32, L"RPAPath", m_folder);
  EXPECT_EQ(CInstalledVersion::GetLastVersion(), L"");
  EXPECT_EQ(CInstalledVersion::GetLastInstallPath(), L"");
  EXPECT_EQ(CInstalledVersion::GetLastInstallPathOld(), L"");
  EXPECT_EQ(CInstalledVersion::GetLastInstallVersionOld(), L"");
}

}  // namespace
