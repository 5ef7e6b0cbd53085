// Tests of signed task files: the verdict on each kind of file, the trusted keys' setting, the
// release times, and the sample release as the host's openssl signed it.
#include "net/release_signature.h"

#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/release_keys_setting.h"
#include "net/sha256.h"
#include "util/file_utils.h"

namespace {

// The test keys the test build makes with the host's openssl: two trusted, one not.
std::string KeyFile(const wchar_t* name) {
  std::string text;
  EXPECT_GT(ReadWholeFile(GetModuleFolderW() + L"test-keys\\" + name, text), 0u) << "test key file missing";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// 2027-01-01T00:00:00Z and a day before it.
constexpr long long kExpires = 1798761600;
constexpr long long kDayBefore = kExpires - 86400;
constexpr char kExpiresText[] = "2027-01-01T00:00:00Z";
constexpr char kDigestX86[] = "a3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr char kDigestX64[] = "B3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855";

// The members' JSON in a well-formed signed task file.
const std::string kSerialJson = "7";
const std::string kExpiresJson = std::string("\"") + kExpiresText + "\"";
const std::string kDigestsJson = std::string("{\"x86\":\"") + kDigestX86 + "\",\"x64\":\"" + kDigestX64 + "\"}";
const std::string kSizesJson = "{\"x86\":3000,\"x64\":4000000000}";

// A signed task file's text with each member's JSON as given ("" leaves the member out).
std::string TaskFileText(const std::string& serial = kSerialJson, const std::string& expires = kExpiresJson,
                         const std::string& digests = kDigestsJson, const std::string& sizes = kSizesJson) {
  std::string text = "{\r\n\t\"version\": \"2026.1.0\",\r\n\t\"info\": {\"mini_size\": \"1\"}";
  if (!digests.empty()) text += ",\r\n\t\"package_sha256\": " + digests;
  if (!sizes.empty()) text += ",\r\n\t\"package_size\": " + sizes;
  if (!serial.empty()) text += ",\r\n\t\"release_serial\": " + serial;
  if (!expires.empty()) text += ",\r\n\t\"release_expires\": " + expires;
  return text + ",\r\n\t\"ins_task\": []\r\n}\r\n";
}

class ReleaseSignatureTest : public testing::Test {
 protected:
  void SetUp() override {
    m_first = KeyFile(L"release_key_1.pem");
    m_second = KeyFile(L"release_key_2.pem");
    m_untrusted = KeyFile(L"untrusted_key.pem");
    const ReleaseKeys keys = ParseReleaseKeys(KeyFile(L"release_key_1.pub") + "," + KeyFile(L"release_key_2.pub"));
    ASSERT_EQ(keys.problem, "");
    ASSERT_EQ(keys.keys.size(), 2u);
    m_keys = keys.keys;
  }

  std::string Sign(const std::string& text, const std::string& pem) {
    std::string problem;
    const std::string sig = SignTaskFile(text, pem, problem);
    EXPECT_EQ(problem, "");
    return sig;
  }

  std::string m_first, m_second, m_untrusted;
  std::vector<ReleaseKey> m_keys;
};

TEST_F(ReleaseSignatureTest, VerdictOfEachKindOfSignedFile) {
  const std::string good = TaskFileText();
  const std::string goodSig = Sign(good, m_first);
  std::string changed = good;
  changed[changed.find("2026")] = '3';
  // A valid signature of the first key named as the second key's.
  std::string swappedSig = goodSig;
  swappedSig.replace(swappedSig.find(m_keys[0].keyId), 16, m_keys[1].keyId);
  // An ECDSA-Sig-Value whose integers carry a needless leading zero: DER allows one form only.
  const std::string longIntegerSig = "{\"key_id\":\"" + m_keys[0].keyId + "\",\"signature\":\"" +
                                     EncodeBase64(std::string("\x30\x07\x02\x02\x00\x01\x02\x01\x01", 9)) + "\"}";
  const std::string upperKeyId =
      "{\"key_id\":\"" + std::string(16, 'A') + "\",\"signature\":\"" + EncodeBase64("xyz") + "\"}";
  const std::string badBase64 = "{\"key_id\":\"" + m_keys[0].keyId + "\",\"signature\":\"MEUCIQ*=\"}";
  const std::string garbageDer =
      "{\"key_id\":\"" + m_keys[0].keyId + "\",\"signature\":\"" + EncodeBase64("not an ECDSA signature") + "\"}";
  const auto signedWith = [&](const std::string& text) { return std::make_pair(text, Sign(text, m_first)); };
  struct Case {
    const char* name;
    std::pair<std::string, std::string> file;  // the task file's bytes and its signature text
    long long now;
    long long highestSerial;
    TaskFileRefusal refusal;
  };
  const Case cases[] = {
      {"right", {good, goodSig}, kDayBefore, 0, TaskFileRefusal::kNone},
      {"second key (rotation)", {good, Sign(good, m_second)}, kDayBefore, 0, TaskFileRefusal::kNone},
      {"one byte changed", {changed, goodSig}, kDayBefore, 0, TaskFileRefusal::kWrongSignature},
      {"signature of another key's id", {good, swappedSig}, kDayBefore, 0, TaskFileRefusal::kWrongSignature},
      {"missing", {good, ""}, kDayBefore, 0, TaskFileRefusal::kMissingSignature},
      {"not JSON", {good, "MEUCIQ=="}, kDayBefore, 0, TaskFileRefusal::kMalformedSignature},
      {"upper-case key id", {good, upperKeyId}, kDayBefore, 0, TaskFileRefusal::kMalformedSignature},
      {"bad base64", {good, badBase64}, kDayBefore, 0, TaskFileRefusal::kMalformedSignature},
      {"bad DER", {good, garbageDer}, kDayBefore, 0, TaskFileRefusal::kMalformedSignature},
      {"non-canonical DER", {good, longIntegerSig}, kDayBefore, 0, TaskFileRefusal::kMalformedSignature},
      {"unknown key", {good, Sign(good, m_untrusted)}, kDayBefore, 0, TaskFileRefusal::kUnknownKey},
      {"a second before expiry", {good, goodSig}, kExpires - 1, 0, TaskFileRefusal::kNone},
      {"expired", {good, goodSig}, kExpires, 0, TaskFileRefusal::kExpired},
      {"lower serial", {good, goodSig}, kDayBefore, 8, TaskFileRefusal::kLowerSerial},
      {"equal serial", {good, goodSig}, kDayBefore, 7, TaskFileRefusal::kNone},
      {"without sizes", signedWith(TaskFileText(kSerialJson, kExpiresJson, kDigestsJson, "")), kDayBefore, 0,
       TaskFileRefusal::kMalformedMembers},
      {"without digests", signedWith(TaskFileText(kSerialJson, kExpiresJson, "")), kDayBefore, 0,
       TaskFileRefusal::kMalformedMembers},
      {"a digest too short", signedWith(TaskFileText(kSerialJson, kExpiresJson, R"({"x86":"abc","x64":"abc"})")),
       kDayBefore, 0, TaskFileRefusal::kMalformedMembers},
      {"a size of 2048",
       signedWith(TaskFileText(kSerialJson, kExpiresJson, kDigestsJson, R"({"x86":2048,"x64":4000})")), kDayBefore, 0,
       TaskFileRefusal::kMalformedMembers},
      {"a size missing", signedWith(TaskFileText(kSerialJson, kExpiresJson, kDigestsJson, R"({"x64":4000})")),
       kDayBefore, 0, TaskFileRefusal::kMalformedMembers},
      {"without serial", signedWith(TaskFileText("")), kDayBefore, 0, TaskFileRefusal::kMalformedMembers},
      {"serial 0", signedWith(TaskFileText("0")), kDayBefore, 0, TaskFileRefusal::kMalformedMembers},
      {"serial as text", signedWith(TaskFileText("\"7\"")), kDayBefore, 0, TaskFileRefusal::kMalformedMembers},
      {"serial with a fraction", signedWith(TaskFileText("7.5")), kDayBefore, 0, TaskFileRefusal::kMalformedMembers},
      {"expiry without zone", signedWith(TaskFileText(kSerialJson, "\"2027-01-01T00:00:00\"")), kDayBefore, 0,
       TaskFileRefusal::kMalformedMembers},
      {"without expiry", signedWith(TaskFileText(kSerialJson, "")), kDayBefore, 0, TaskFileRefusal::kMalformedMembers},
      {"signed text that is no JSON", signedWith("not a task file"), kDayBefore, 0, TaskFileRefusal::kMalformedMembers},
  };
  for (const Case& c : cases) {
    const TaskFileVerdict verdict = VerifyTaskFile(c.file.first, c.file.second, m_keys, c.now, c.highestSerial);
    EXPECT_EQ(verdict.refusal, c.refusal) << c.name << ": " << verdict.logText;
    EXPECT_NE(verdict.logText.find(TaskFileRefusalName(c.refusal)), std::string::npos)
        << c.name << ": " << verdict.logText;
  }
  const TaskFileVerdict verdict = VerifyTaskFile(good, goodSig, m_keys, kDayBefore, 0);
  EXPECT_EQ(verdict.keyId, m_keys[0].keyId);
  EXPECT_EQ(verdict.members.serial, 7);
  EXPECT_EQ(verdict.members.expires, kExpires);
  EXPECT_EQ(verdict.members.sha256X64, "b3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(verdict.members.sizeX64, 4000000000LL);
  EXPECT_NE(verdict.logText.find(m_keys[0].keyId), std::string::npos) << verdict.logText;
  EXPECT_NE(verdict.logText.find("serial 7"), std::string::npos) << verdict.logText;
  // Without trusted keys nothing verifies.
  EXPECT_EQ(VerifyTaskFile(good, goodSig, {}, kDayBefore, 0).refusal, TaskFileRefusal::kUnknownKey);
}

// The host's openssl made the keys and signed the sample release: our verdict is the same as its.
TEST_F(ReleaseSignatureTest, TheSampleReleaseSignedByTheHostOpensslVerifies) {
  for (const wchar_t* name : {L"RPA_Setup_Mini_Data_en.task", L"RPA_Setup_Mini_Data_cn.task"}) {
    const std::wstring path = GetModuleFolderW() + L"release\\" + name;
    std::string bytes, sig;
    ASSERT_GT(ReadWholeFile(path, bytes), 0u);
    ASSERT_GT(ReadWholeFile(path + L".sig", sig), 0u);
    const TaskFileVerdict verdict = VerifyTaskFile(bytes, sig, m_keys, kDayBefore, 0);
    ASSERT_TRUE(verdict.ok()) << verdict.logText;
    EXPECT_EQ(verdict.keyId, m_keys[0].keyId);
    EXPECT_EQ(verdict.members.sha256X64, FileSha256(GetModuleFolderW() + L"release\\RPASetupData_x64.rbz"));
    EXPECT_EQ(verdict.members.sha256X86, FileSha256(GetModuleFolderW() + L"release\\RPASetupData.rbz"));
    std::string package;
    EXPECT_EQ(static_cast<size_t>(verdict.members.sizeX86),
              ReadWholeFile(GetModuleFolderW() + L"release\\RPASetupData.rbz", package));
    bytes[bytes.size() / 2] ^= 1;
    EXPECT_EQ(VerifyTaskFile(bytes, sig, m_keys, kDayBefore, 0).refusal, TaskFileRefusal::kWrongSignature);
  }
}

TEST_F(ReleaseSignatureTest, AMadeKeyPairSignsWhatItsPublicKeyVerifies) {
  const ReleaseKeyPair pair = MakeReleaseKeyPair();
  ASSERT_EQ(pair.problem, "");
  const ReleaseKeys keys = ParseReleaseKeys(pair.publicBase64);
  ASSERT_EQ(keys.problem, "");
  ASSERT_EQ(keys.keys.size(), 1u);
  EXPECT_EQ(keys.keys[0].keyId, pair.keyId);
  const std::string text = TaskFileText();
  EXPECT_TRUE(VerifyTaskFile(text, Sign(text, pair.privatePem), keys.keys, kDayBefore, 0).ok());
  // Another pair is another key.
  EXPECT_NE(MakeReleaseKeyPair().keyId, pair.keyId);
  std::string problem;
  EXPECT_EQ(SignTaskFile(text, "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", problem), "");
  EXPECT_NE(problem, "");
}

TEST(ReleaseKeysTest, TheSettingNamesAtMostTwoP256Keys) {
  const std::string first = KeyFile(L"release_key_1.pub");
  const std::string second = KeyFile(L"release_key_2.pub");
  std::string der;
  ASSERT_TRUE(DecodeBase64(first, der));
  std::string offCurve = der;
  offCurve.back() ^= 1;
  std::string compressed = der.substr(0, der.size() - 32);
  struct Case {
    const char* name;
    std::string text;
    bool required;
    size_t keys;
    bool refused;
  };
  const Case cases[] = {
      {"none", "", false, 0, false},
      {"one", first, true, 1, false},
      {"two with spaces", " " + first + " , " + second + " ", true, 2, false},
      {"three", first + "," + second + "," + first, true, 0, true},
      {"an empty second", first + ",", true, 0, true},
      {"not base64", first + ",abc!", true, 0, true},
      {"a point off the curve", EncodeBase64(offCurve), true, 0, true},
      {"a cut key", EncodeBase64(compressed), true, 0, true},
      {"not a key", EncodeBase64("not a key at all"), true, 0, true},
  };
  for (const Case& c : cases) {
    const ReleaseKeys keys = ParseReleaseKeys(c.text);
    EXPECT_EQ(keys.required, c.required) << c.name;
    EXPECT_EQ(keys.keys.size(), c.keys) << c.name;
    EXPECT_EQ(!keys.problem.empty(), c.refused) << c.name << ": " << keys.problem;
  }
  // The key id: the first 8 bytes of the SHA-256 of the DER key.
  Sha256 digest;
  digest.Update(der.data(), der.size());
  EXPECT_EQ(ParseReleaseKeys(first).keys[0].keyId, digest.HexDigest().substr(0, 16));
  // A program trusts the keys of the build's setting, which a test build leaves empty: this one
  // runs as a build without keys (the signed-release tests link the test keys instead).
  EXPECT_EQ(BuildReleaseKeys().required, *ReleaseKeysSetting() != '\0');
  EXPECT_EQ(BuildReleaseKeys().keys.size(), ParseReleaseKeys(ReleaseKeysSetting()).keys.size());
}

TEST(ReleaseTimeTest, OnlyTheUtcFormOfARealTime) {
  struct Case {
    const char* text;
    bool valid;
    long long seconds;
  };
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", true, 0},          {"2000-01-01T00:00:00Z", true, 946684800},
      {"2028-02-29T23:59:59Z", true, 1835481599}, {"2027-02-29T00:00:00Z", false, 0},
      {"2100-02-29T00:00:00Z", false, 0},         {"2027-13-01T00:00:00Z", false, 0},
      {"2027-01-01T24:00:00Z", false, 0},         {"2027-01-01T00:00:60Z", false, 0},
      {"2027-01-01 00:00:00Z", false, 0},         {"2027-01-01T00:00:00+00:00", false, 0},
      {"1969-12-31T23:59:59Z", false, 0},         {"2027-1-01T00:00:00Z", false, 0},
  };
  for (const Case& c : cases) {
    long long seconds = -1;
    EXPECT_EQ(ParseReleaseTime(c.text, seconds), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(seconds, c.seconds) << c.text;
      EXPECT_EQ(FormatReleaseTime(seconds), c.text);
    }
  }
}

// The verdict's "now" is the C library's clock, in the same seconds.
TEST(ReleaseTimeTest, NowIsTheSystemClockInUnixSeconds) {
  const long long before = static_cast<long long>(std::time(nullptr));
  const long long now = UnixSecondsNow();
  EXPECT_GE(now, before);
  EXPECT_LE(now, static_cast<long long>(std::time(nullptr)));
}

}  // namespace
