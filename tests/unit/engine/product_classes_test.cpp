// Tests of the project file association and the launcher protocols in the class registry.
#include "engine/product_classes.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "registry_test_support.h"
#include "util/component_selection.h"

using regtest::kView32;
using regtest::kView64;

namespace {

// Checks the registry rows that tie a file extension or a launcher protocol to a program, first as
// a computed list and then as stored values. ClassKeyValues yields key, name and data in a fixed
// order, and the first test compares them row by row. The fixture test runs RegisterProductClasses
// twice in a row with the "assist" component on and off, so the second pass must overwrite the
// robot command of the first. It reads the results back from the 64-bit view and confirms that the
// 32-bit one stays untouched.
TEST(ClassRulesTest, RowsOfOneClass) {
  const std::vector<ClassValue> withExtension =
      ClassKeyValues(L".pro", L"C:\\Program Files (x86)\\QOR\\QORShortcut.exe", L"QOR.pro",
                     L"C:\\Program Files (x86)\\QOR\\QORShortcut.exe,0", L"QOR Project file");
  const std::vector<std::vector<std::wstring>> expected = {
      {L".pro", L"", L"QOR.pro"},
      {L".pro\\OpenWithProgIds", L"QOR.pro", L""},
      {L"QOR.pro", L"", L"QOR Project file"},
      {L"QOR.pro\\DefaultIcon", L"", L"C:\\Program Files (x86)\\QOR\\QORShortcut.exe,0"},
      {L"QOR.pro\\Shell", L"", L"Open"},
      {L"QOR.pro\\Shell\\Open\\Command", L"", L"\"C:\\Program Files (x86)\\QOR\\QORShortcut.exe\" \"%1\""},
  };
  ASSERT_EQ(withExtension.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((std::vector<std::wstring>{withExtension[i].key, withExtension[i].name, withExtension[i].data}),
              expected[i])
        << i;
  }
  const std::vector<ClassValue> protocol =
      ClassKeyValues(L"", L"D:\\QOR\\Studio\\QORStudio.exe", L"KXRPAStudioLauncher", L"", L"");
  ASSERT_EQ(protocol.size(), 4u);
  EXPECT_EQ(protocol[0].key, L"KXRPAStudioLauncher");
  EXPECT_EQ(RobotProtocolProgram(L"D:\\QOR", true), L"D:\\QOR\\Robot\\QORAssistRobot.exe");
  EXPECT_EQ(RobotProtocolProgram(L"D:\\QOR", false), L"D:\\QOR\\Robot\\QORUnattendRobot.exe");
}

class ProductClassesTest : public testing::Test {
 protected:
  // The 32-bit entries cover a registration that strays into the redirected branch.
  regtest::KeyGuard m_keys{{{L"SOFTWARE\\Classes\\.pro", kView64},
                            {L"SOFTWARE\\Classes\\QOR.pro", kView64},
                            {L"SOFTWARE\\Classes\\KXRPAStudioLauncher", kView64},
                            {L"SOFTWARE\\Classes\\KXRPARobotLauncher", kView64},
                            {L"SOFTWARE\\Classes\\.pro", kView32},
                            {L"SOFTWARE\\Classes\\QOR.pro", kView32}}};
  static std::wstring Text(const std::wstring& key, const std::wstring& name) {
    const auto value = regtest::ReadRaw(L"SOFTWARE\\Classes\\" + key, kView64, name);
    // A missing value, another type or data too short for one character gives this marker. An
    // empty string that is really stored gives an empty text, so the two can be told apart.
    if (!value || value->type != REG_SZ || value->bytes.size() < 2) return L"<missing>";
    // The stored size includes the terminating zero, which is dropped: "QOR.pro" takes 16 bytes,
    // and 16 / 2 - 1 gives its 7 characters.
    return std::wstring(reinterpret_cast<const wchar_t*>(value->bytes.data()), value->bytes.size() / 2 - 1);
  }
};

TEST_F(ProductClassesTest, RegistersTheProjectTypeAndBothProtocolsInTheNativeView) {
  const std::wstring install = L"C:\\Program Files (x86)\\QOR";
  for (bool assist : {true, false}) {
    SetComponentSelected("assist", assist);
    RegisterProductClasses(install);
    EXPECT_EQ(Text(L".pro", L""), L"QOR.pro");
    EXPECT_EQ(Text(L".pro\\OpenWithProgIds", L"QOR.pro"), L"");
    EXPECT_EQ(Text(L"QOR.pro\\Shell\\Open\\Command", L""), L"\"" + install + L"\\QORShortcut.exe\" \"%1\"");
    EXPECT_EQ(Text(L"QOR.pro\\DefaultIcon", L""), install + L"\\QORShortcut.exe,0");
    // Windows takes a class for a protocol when this value exists, whatever it holds, so an empty
    // text is the success here.
    EXPECT_EQ(Text(L"KXRPAStudioLauncher", L"URL Protocol"), L"");
    EXPECT_EQ(Text(L"KXRPAStudioLauncher\\Shell\\Open\\Command", L""),
              L"\"" + install + L"\\Studio\\QORStudio.exe\" \"%1\"");
    EXPECT_EQ(
        Text(L"KXRPARobotLauncher\\Shell\\Open\\Command", L""),
        L"\"" + install + (assist ? L"\\Robot\\QORAssistRobot.exe" : L"\\Robot\\QORUnattendRobot.exe") + L"\" \"%1\"");
    // The project file type is no protocol and must not carry the mark.
    EXPECT_EQ(Text(L"QOR.pro", L"URL Protocol"), L"<missing>");
    // Written into the native branch only, never the redirected 32-bit one.
    EXPECT_FALSE(regtest::KeyExists(L"SOFTWARE\\Classes\\QOR.pro", kView32));
  }
  SetComponentSelected("assist", false);
}

}  // namespace
