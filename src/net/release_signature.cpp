// Signed releases: key parsing, the verdict on a signed task file, and signing for the release tool.
#include "net/release_signature.h"

#include <windows.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>
#include <optional>

#include <json/value.h>

#include "net/release_keys_setting.h"
#include "net/sha256.h"
#include "util/civil_date.h"
#include "util/json_utils.h"
#include "util/string_utils.h"

namespace {

// Log texts of the verdict.
constexpr char kVerifiedLine[] = "Release signature verified: key %s, serial %lld, expires %s";
constexpr char kMissingLine[] = "Release signature refused: missing signature (the .sig file could not be downloaded)";
constexpr char kMalformedLine[] = "Release signature refused: malformed signature (%s)";
constexpr char kUnknownKeyLine[] = "Release signature refused: unknown key %s (this build trusts %s)";
constexpr char kWrongLine[] = "Release signature refused: wrong signature for key %s";
constexpr char kMembersLine[] = "Release signature refused: malformed signed members (%s), key %s";
constexpr char kExpiredLine[] = "Release signature refused: expired at %s, key %s, serial %lld";
constexpr char kLowerSerialLine[] =
    "Release signature refused: lower serial %lld than %lld already verified on this machine, key %s";
constexpr char kTooManyKeys[] = "QOR_RELEASE_KEYS names more than 2 keys; every task file is refused";
constexpr char kBadKey[] = "QOR_RELEASE_KEYS key %zu is not a P-256 public key (%s); every task file is refused";

// 100-ns intervals from 1601-01-01, where the system clock counts from, to 1970-01-01.
constexpr unsigned long long kUnixEpochFileTime = 116444736000000000ULL;
constexpr unsigned long long kFileTimeTicksPerSecond = 10000000ULL;

constexpr char kCurveName[] = "prime256v1";
constexpr size_t kPointSize = 65;  // uncompressed: 0x04, X, Y
constexpr size_t kPrivateSize = 32;
constexpr size_t kKeyIdHexDigits = 16;  // 8 bytes

// DER SubjectPublicKeyInfo of a P-256 key: this prefix (algorithm id-ecPublicKey, curve
// prime256v1, bit string of 66 bytes, no unused bits) and the uncompressed point.
constexpr unsigned char kSpkiPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01,
                                         0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};
// DER PKCS#8 PrivateKeyInfo of a P-256 key: version 0, the same algorithm, and an octet string
// holding the ECPrivateKey (version 1, the 32-byte scalar, [1] the public point).
constexpr unsigned char kPkcs8Prefix[] = {0x30, 0x81, 0x87, 0x02, 0x01, 0x00, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86,
                                          0x48, 0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d,
                                          0x03, 0x01, 0x07, 0x04, 0x6d, 0x30, 0x6b, 0x02, 0x01, 0x01, 0x04, 0x20};
constexpr unsigned char kPkcs8PublicTag[] = {0xa1, 0x44, 0x03, 0x42, 0x00};

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
struct MdCtxFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct BnFree {
  void operator()(BIGNUM* number) const { BN_clear_free(number); }
};
struct SigFree {
  void operator()(ECDSA_SIG* sig) const { ECDSA_SIG_free(sig); }
};

// The key's uncompressed public point; "" when it is not a P-256 key.
std::string P256Point(EVP_PKEY* key) {
  if (EVP_PKEY_is_a(key, "EC") != 1) return {};
  char group[32] = {};
  size_t groupLength = 0;
  if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &groupLength) != 1 ||
      std::string(group, groupLength) != kCurveName) {
    return {};
  }
  std::string point(kPointSize, '\0');
  size_t length = 0;
  if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY,
                                      reinterpret_cast<unsigned char*>(point.data()), point.size(), &length) != 1 ||
      length != kPointSize || point[0] != 0x04) {
    return {};
  }
  return point;
}

std::string SpkiOfPoint(const std::string& point) {
  return std::string(reinterpret_cast<const char*>(kSpkiPrefix), sizeof kSpkiPrefix) + point;
}

// The public key of DER SubjectPublicKeyInfo bytes; null when they are not exactly the plain form
// of a P-256 public key (a point on the curve; explicit curve parameters and compressed points
// are refused, so a key has one key id).
Pkey ParseP256PublicKey(const std::string& der, std::string& problem) {
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
  Pkey key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())));
  if (!key) {
    problem = "not a DER public key";
    return nullptr;
  }
  const std::string point = P256Point(key.get());
  if (point.empty()) {
    problem = "not on the P-256 curve";
    return nullptr;
  }
  if (SpkiOfPoint(point) != der) {
    problem = "not in the uncompressed named-curve form";
    return nullptr;
  }
  return key;
}

bool IsLowerHex(const std::string& text, size_t digits) {
  if (text.size() != digits) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool IsJsonInteger(const Json::Value& value) {
  return value.type() == Json::intValue || value.type() == Json::uintValue;
}

std::string TrimSpaces(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string LowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The {"x86": ..., "x64": ...} member checked by valid; problem names the member and bitness.
template <typename Valid>
bool ReadPerBitness(const Json::Value& root, const char* name, Valid valid, const char* what, std::string& problem) {
  const Json::Value& member = root[name];
  if (!member.isObject()) {
    problem = std::string(name) + (member.isNull() ? " is missing" : " is not an object");
    return false;
  }
  for (const char* bitness : {"x86", "x64"}) {
    if (!valid(member[bitness])) {
      problem = std::string(name) + "." + bitness + " is not " + what;
      return false;
    }
  }
  return true;
}

// Whether the signature verifies over bytes with key; kMalformedSignature when its DER is not
// one canonical ECDSA-Sig-Value.
TaskFileRefusal CheckSignature(const std::string& bytes, const std::string& signature, const std::string& spki) {
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(signature.data());
  std::unique_ptr<ECDSA_SIG, SigFree> sig(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(signature.size())));
  if (!sig || cursor != reinterpret_cast<const unsigned char*>(signature.data()) + signature.size()) {
    return TaskFileRefusal::kMalformedSignature;
  }
  // One signature has one form: its DER encoding again, byte for byte.
  unsigned char* encoded = nullptr;
  const int encodedLength = i2d_ECDSA_SIG(sig.get(), &encoded);
  const bool canonical = encodedLength > 0 && static_cast<size_t>(encodedLength) == signature.size() &&
                         signature.compare(0, signature.size(), reinterpret_cast<const char*>(encoded),
                                           static_cast<size_t>(encodedLength)) == 0;
  OPENSSL_free(encoded);
  if (!canonical) return TaskFileRefusal::kMalformedSignature;
  std::string problem;
  const Pkey key = ParseP256PublicKey(spki, problem);
  MdCtx context(EVP_MD_CTX_new());
  if (!key || !context ||
      EVP_DigestVerifyInit_ex(context.get(), nullptr, "SHA256", nullptr, nullptr, key.get(), nullptr) != 1) {
    return TaskFileRefusal::kWrongSignature;
  }
  const int verified =
      EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return verified == 1 ? TaskFileRefusal::kNone : TaskFileRefusal::kWrongSignature;
}

std::string KeyIdList(const std::vector<ReleaseKey>& keys) {
  std::string list;
  for (const ReleaseKey& key : keys) list += (list.empty() ? "" : ",") + key.keyId;
  return list.empty() ? "no key" : list;
}

TaskFileVerdict Refused(TaskFileRefusal refusal, std::string line, std::string keyId = {}) {
  TaskFileVerdict verdict;
  verdict.refusal = refusal;
  verdict.logText = std::move(line);
  verdict.keyId = std::move(keyId);
  return verdict;
}

}  // namespace

const char* TaskFileRefusalName(TaskFileRefusal refusal) {
  static const char* const kNames[] = {"verified",    "missing signature", "malformed signature",
                                       "unknown key", "wrong signature",   "malformed signed members",
                                       "expired",     "lower serial"};
  static_assert(sizeof kNames / sizeof kNames[0] == static_cast<size_t>(TaskFileRefusal::kCount));
  const size_t index = static_cast<size_t>(refusal);
  return index < static_cast<size_t>(TaskFileRefusal::kCount) ? kNames[index] : "?";
}

std::string EncodeBase64(const std::string& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  text.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return text;
}

bool DecodeBase64(const std::string& text, std::string& bytes) {
  bytes.clear();
  if (text.size() % 4 != 0) return false;
  size_t padding = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool letter =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (c == '=' && i + 2 >= text.size()) {
      ++padding;
    } else if (!letter || padding != 0) {
      return false;
    }
  }
  if (text.empty()) return true;
  std::string decoded(text.size() / 4 * 3, '\0');
  const int length =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (length < 0 || static_cast<size_t>(length) != decoded.size()) return false;
  decoded.resize(decoded.size() - padding);
  bytes = std::move(decoded);
  return true;
}

std::string ReleaseKeyId(const std::string& spkiDer) {
  Sha256 digest;
  digest.Update(spkiDer.data(), spkiDer.size());
  return digest.HexDigest().substr(0, kKeyIdHexDigits);
}

ReleaseKeys ParseReleaseKeys(const std::string& text) {
  ReleaseKeys result;
  std::vector<std::string> named;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    named.push_back(TrimSpaces(text.substr(start, comma - start)));
    start = comma + 1;
  }
  if (named.size() == 1 && named[0].empty()) return result;
  result.required = true;
  if (named.size() > kMaxReleaseKeys) {
    result.problem = kTooManyKeys;
    return result;
  }
  std::vector<ReleaseKey> keys;
  for (size_t i = 0; i < named.size(); ++i) {
    std::string der;
    std::string problem = "not base64";
    if (DecodeBase64(named[i], der) && ParseP256PublicKey(der, problem)) {
      keys.push_back({der, ReleaseKeyId(der)});
      continue;
    }
    result.problem = FormatA(kBadKey, i + 1, problem.c_str());
    return result;
  }
  result.keys = std::move(keys);
  return result;
}

const ReleaseKeys& BuildReleaseKeys() {
  static const ReleaseKeys keys = ParseReleaseKeys(ReleaseKeysSetting());
  return keys;
}

bool ParseReleaseTime(const std::string& text, long long& unixSeconds) {
  // 0123456789012345678 9
  // YYYY-MM-DDTHH:MM:SSZ
  static const char kShape[] = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != sizeof kShape - 1) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (kShape[i] == 'd' ? !(text[i] >= '0' && text[i] <= '9') : text[i] != kShape[i]) return false;
  }
  const auto number = [&](size_t at, size_t digits) { return std::stoi(text.substr(at, digits)); };
  const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  static const int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (year < 1970 || month < 1 || month > 12 || day < 1 ||
      day > kDaysInMonth[month - 1] + (month == 2 && leap ? 1 : 0) || hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  unixSeconds = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
                minute * 60 + second;
  return true;
}

std::string FormatReleaseTime(long long unixSeconds) {
  long long days = unixSeconds / 86400;
  long long rest = unixSeconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Civil date of a day count (the inverse of DaysFromCivil).
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned mp = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = static_cast<long long>(yearOfEra) + era * 400 + (month <= 2);
  return FormatA("%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", year, month, day, rest / 3600, rest / 60 % 60, rest % 60);
}

long long UnixSecondsNow() {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  const unsigned long long ticks = (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return static_cast<long long>((ticks - kUnixEpochFileTime) / kFileTimeTicksPerSecond);
}

std::string ReadSignedReleaseMembers(const std::string& taskFileBytes, SignedReleaseMembers& members) {
  members = {};
  const std::optional<Json::Value> root = TryParseJson(taskFileBytes);
  if (!root || !root->isObject()) return "the task file is not one JSON object";
  const Json::Value& serial = (*root)[kReleaseSerialMember];
  if (!IsJsonInteger(serial) || !serial.isInt64() || serial.asInt64() < 1) {
    return std::string(kReleaseSerialMember) + (serial.isNull() ? " is missing" : " is not an integer >= 1");
  }
  const Json::Value& expires = (*root)[kReleaseExpiresMember];
  if (!expires.isString() || !ParseReleaseTime(expires.asString(), members.expires)) {
    return std::string(kReleaseExpiresMember) + (expires.isNull() ? " is missing" : " is not YYYY-MM-DDTHH:MM:SSZ");
  }
  std::string problem;
  if (!ReadPerBitness(
          *root, kPackageSha256Member,
          [](const Json::Value& value) { return value.isString() && IsSha256Hex(value.asString()); },
          "64 hexadecimal digits", problem) ||
      !ReadPerBitness(
          *root, kPackageSizeMember,
          [](const Json::Value& value) {
            return IsJsonInteger(value) && value.isInt64() && value.asInt64() > kMinPackageSize;
          },
          "an integer above 2048", problem)) {
    return problem;
  }
  members.serial = serial.asInt64();
  members.expiresText = expires.asString();
  members.sha256X86 = LowerCase((*root)[kPackageSha256Member]["x86"].asString());
  members.sha256X64 = LowerCase((*root)[kPackageSha256Member]["x64"].asString());
  members.sizeX86 = (*root)[kPackageSizeMember]["x86"].asInt64();
  members.sizeX64 = (*root)[kPackageSizeMember]["x64"].asInt64();
  return {};
}

TaskFileVerdict VerifyTaskFile(const std::string& taskFileBytes, const std::string& sigText,
                               const std::vector<ReleaseKey>& keys, long long nowUnixSeconds,
                               long long highestVerifiedSerial) {
  if (sigText.empty()) return Refused(TaskFileRefusal::kMissingSignature, kMissingLine);
  const std::optional<Json::Value> sig = TryParseJson(sigText);
  if (!sig || !sig->isObject()) {
    return Refused(TaskFileRefusal::kMalformedSignature, FormatA(kMalformedLine, "not a JSON object"));
  }
  const Json::Value& keyIdValue = (*sig)[kSignatureKeyIdMember];
  const Json::Value& signatureValue = (*sig)[kSignatureMember];
  if (!keyIdValue.isString() || !IsLowerHex(keyIdValue.asString(), kKeyIdHexDigits)) {
    return Refused(TaskFileRefusal::kMalformedSignature,
                   FormatA(kMalformedLine, "key_id is not 16 lower-case hex digits"));
  }
  const std::string keyId = keyIdValue.asString();
  std::string signature;
  if (!signatureValue.isString() || !DecodeBase64(signatureValue.asString(), signature) || signature.empty()) {
    return Refused(TaskFileRefusal::kMalformedSignature, FormatA(kMalformedLine, "signature is not base64"), keyId);
  }
  const ReleaseKey* key = nullptr;
  for (const ReleaseKey& candidate : keys) {
    if (candidate.keyId == keyId) key = &candidate;
  }
  if (key == nullptr) {
    return Refused(TaskFileRefusal::kUnknownKey, FormatA(kUnknownKeyLine, keyId.c_str(), KeyIdList(keys).c_str()),
                   keyId);
  }
  switch (CheckSignature(taskFileBytes, signature, key->der)) {
    case TaskFileRefusal::kNone:
      break;
    case TaskFileRefusal::kMalformedSignature:
      return Refused(TaskFileRefusal::kMalformedSignature,
                     FormatA(kMalformedLine, "signature is not a DER ECDSA-Sig-Value"), keyId);
    default:
      return Refused(TaskFileRefusal::kWrongSignature, FormatA(kWrongLine, keyId.c_str()), keyId);
  }
  SignedReleaseMembers members;
  const std::string problem = ReadSignedReleaseMembers(taskFileBytes, members);
  if (!problem.empty()) {
    return Refused(TaskFileRefusal::kMalformedMembers, FormatA(kMembersLine, problem.c_str(), keyId.c_str()), keyId);
  }
  TaskFileVerdict verdict;
  verdict.keyId = keyId;
  verdict.members = members;
  if (nowUnixSeconds >= members.expires) {
    verdict.refusal = TaskFileRefusal::kExpired;
    verdict.logText = FormatA(kExpiredLine, members.expiresText.c_str(), keyId.c_str(), members.serial);
  } else if (members.serial < highestVerifiedSerial) {
    verdict.refusal = TaskFileRefusal::kLowerSerial;
    verdict.logText = FormatA(kLowerSerialLine, members.serial, highestVerifiedSerial, keyId.c_str());
  } else {
    verdict.logText = FormatA(kVerifiedLine, keyId.c_str(), members.serial, members.expiresText.c_str());
  }
  return verdict;
}

ReleaseKeyPair MakeReleaseKeyPair() {
  ReleaseKeyPair pair;
  Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", kCurveName));
  const std::string point = key ? P256Point(key.get()) : std::string();
  BIGNUM* scalarRaw = nullptr;
  if (point.empty() || EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &scalarRaw) != 1) {
    pair.problem = "the P-256 key could not be made";
    return pair;
  }
  const std::unique_ptr<BIGNUM, BnFree> scalar(scalarRaw);
  // The library carries no key encoders (keys are only ever read by the installer), so the two
  // fixed DER forms of a P-256 key are written here.
  unsigned char secret[kPrivateSize];
  if (BN_bn2binpad(scalar.get(), secret, sizeof secret) != static_cast<int>(sizeof secret)) {
    pair.problem = "the P-256 key could not be written";
    return pair;
  }
  std::string der(reinterpret_cast<const char*>(kPkcs8Prefix), sizeof kPkcs8Prefix);
  der.append(reinterpret_cast<const char*>(secret), sizeof secret);
  OPENSSL_cleanse(secret, sizeof secret);
  der.append(reinterpret_cast<const char*>(kPkcs8PublicTag), sizeof kPkcs8PublicTag);
  der += point;
  std::string base64 = EncodeBase64(der);
  OPENSSL_cleanse(der.data(), der.size());
  pair.privatePem = "-----BEGIN PRIVATE KEY-----\n";
  for (size_t at = 0; at < base64.size(); at += 64) pair.privatePem += base64.substr(at, 64) + "\n";
  pair.privatePem += "-----END PRIVATE KEY-----\n";
  OPENSSL_cleanse(base64.data(), base64.size());
  const std::string spki = SpkiOfPoint(point);
  pair.publicBase64 = EncodeBase64(spki);
  pair.keyId = ReleaseKeyId(spki);
  return pair;
}

std::string SignTaskFile(const std::string& taskFileBytes, const std::string& privatePem, std::string& problem) {
  problem.clear();
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(privatePem.data(), static_cast<int>(privatePem.size())));
  Pkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) {
    problem = "the private key is not an unencrypted PEM private key";
    return {};
  }
  const std::string point = P256Point(key.get());
  if (point.empty()) {
    problem = "the private key is not a P-256 key";
    return {};
  }
  MdCtx context(EVP_MD_CTX_new());
  size_t length = 0;
  if (!context || EVP_DigestSignInit_ex(context.get(), nullptr, "SHA256", nullptr, nullptr, key.get(), nullptr) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(taskFileBytes.data()),
                     taskFileBytes.size()) != 1) {
    problem = "signing failed";
    return {};
  }
  std::string signature(length, '\0');
  if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(taskFileBytes.data()), taskFileBytes.size()) != 1) {
    problem = "signing failed";
    return {};
  }
  signature.resize(length);
  Json::Value document(Json::objectValue);
  document[kSignatureKeyIdMember] = ReleaseKeyId(SpkiOfPoint(point));
  document[kSignatureMember] = EncodeBase64(signature);
  const std::string text = WriteJsonCompact(document);
  if (text.empty()) problem = "the signature file could not be written";
  return text;
}
