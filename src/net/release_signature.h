// Signed releases: the release author's ECDSA P-256 signature over a task file's exact bytes, the
// public keys this build trusts, the verdict on a downloaded task file and the author's signing.
//
// The signature is a detached file beside the task file, "<task file name>.sig", holding one
// small JSON object:
//   {"key_id":"<16 lower-case hex digits>","signature":"<base64>"}
// key_id: the first 8 bytes of the SHA-256 of the signing key's public key as DER
//   SubjectPublicKeyInfo, in lower-case hexadecimal (ReleaseKeyId);
// signature: the DER ECDSA-Sig-Value over the SHA-256 of the task file's bytes as served, in
//   standard base64 with padding (what `openssl dgst -sha256 -sign key.pem` writes, base64-encoded).
//
// A signed task file must carry these members, read only once its signature verified:
//   "release_serial": an integer >= 1, raised at every signing; a file whose serial is lower
//     than the highest this machine has verified is refused (an equal one is the same release);
//   "release_expires": "YYYY-MM-DDTHH:MM:SSZ" (UTC); refused from that second on;
//   "package_sha256": {"x86": 64 hex digits, "x64": 64 hex digits};
//   "package_size": {"x86": bytes, "x64": bytes}, integers above 2048.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Member names of a signed task file and of its signature file.
inline constexpr char kReleaseSerialMember[] = "release_serial";
inline constexpr char kReleaseExpiresMember[] = "release_expires";
inline constexpr char kPackageSha256Member[] = "package_sha256";
inline constexpr char kPackageSizeMember[] = "package_size";
inline constexpr char kSignatureKeyIdMember[] = "key_id";
inline constexpr char kSignatureMember[] = "signature";
// What the signature file's name adds to the task file's.
inline constexpr char kSignatureFileSuffix[] = ".sig";
// The most keys a build trusts: the current one and the next (or the previous) during a rotation.
inline constexpr size_t kMaxReleaseKeys = 2;
// A data package is never this small; a smaller size is a mistake of the sealing.
inline constexpr long long kMinPackageSize = 2048;

// One trusted public key: its DER SubjectPublicKeyInfo and its key id.
struct ReleaseKey {
  std::string der;
  std::string keyId;
};

// The public keys a build trusts.
struct ReleaseKeys {
  // Whether the setting names any key: then every task file must verify. When it names keys that
  // cannot be used, this stays true with no keys, so every task file is refused (as unknown key).
  bool required = false;
  std::vector<ReleaseKey> keys;
  std::string problem;  // "" when every key named is usable; else the line to log, naming the key
};

// The keys of a setting's text: up to two standard base64 DER SubjectPublicKeyInfo P-256 public
// keys, comma-separated, white space around each allowed; empty text names none. More than two, or
// any one that is not a P-256 public key in its plain uncompressed form, refuses them all (problem
// says which).
ReleaseKeys ParseReleaseKeys(const std::string& text);
// The keys this build trusts (the QOR_RELEASE_KEYS build setting), parsed once.
const ReleaseKeys& BuildReleaseKeys();

// The key id of a DER SubjectPublicKeyInfo: 16 lower-case hex digits; "" when hashing fails.
std::string ReleaseKeyId(const std::string& spkiDer);

// Why a signed task file is refused. Append only: log texts and tests name them in this order.
enum class TaskFileRefusal {
  kNone,
  kMissingSignature,    // no signature text (it could not be downloaded)
  kMalformedSignature,  // not the JSON object, bad key id, bad base64, bad DER
  kUnknownKey,          // signed by a key this build does not trust
  kWrongSignature,      // the signature does not verify over these bytes
  kMalformedMembers,    // a signed member is missing or malformed, or the file is no JSON object
  kExpired,             // now is at or after "release_expires"
  kLowerSerial,         // "release_serial" is lower than the highest verified on this machine
  kCount,
};
// The refusal's short name for logs and tools ("missing signature", ...).
const char* TaskFileRefusalName(TaskFileRefusal refusal);

// What a verified task file states about its release.
struct SignedReleaseMembers {
  long long serial = 0;
  long long expires = 0;    // Unix seconds
  std::string expiresText;  // as written
  std::string sha256X86;    // lower-case
  std::string sha256X64;
  long long sizeX86 = 0;
  long long sizeX64 = 0;
};

// The verdict on a signed task file.
struct TaskFileVerdict {
  TaskFileRefusal refusal = TaskFileRefusal::kNone;
  std::string logText;           // one line naming the verdict (and the key id, the serial when known)
  std::string keyId;             // the signature's key id when it could be read
  SignedReleaseMembers members;  // filled when the members were read (ok, expired, lower serial)

  bool ok() const { return refusal == TaskFileRefusal::kNone; }
};

// The verdict on taskFileBytes (the task file exactly as downloaded) and sigText (its signature
// file's text, "" when it could not be downloaded) against the trusted keys, at nowUnixSeconds,
// with the highest serial this machine verified so far (0 for none). The signature is verified
// before any member is read. No keys refuse every file (unknown key): the caller skips the check
// when the build names none (ReleaseKeys::required).
TaskFileVerdict VerifyTaskFile(const std::string& taskFileBytes, const std::string& sigText,
                               const std::vector<ReleaseKey>& keys, long long nowUnixSeconds,
                               long long highestVerifiedSerial);

// The members a signed task file must carry, read from its text; "" and members filled when all
// are present and well formed, else the problem ("release_serial is not an integer >= 1").
std::string ReadSignedReleaseMembers(const std::string& taskFileBytes, SignedReleaseMembers& members);

// "YYYY-MM-DDTHH:MM:SSZ" as Unix seconds; false when the text is not exactly that form of a
// valid UTC time from 1970 on.
bool ParseReleaseTime(const std::string& text, long long& unixSeconds);
// Unix seconds as "YYYY-MM-DDTHH:MM:SSZ".
std::string FormatReleaseTime(long long unixSeconds);
// The system clock's time as Unix seconds, the "now" of a verdict.
long long UnixSecondsNow();

// A new P-256 key pair for a release author.
struct ReleaseKeyPair {
  std::string privatePem;    // PEM PKCS#8 ("-----BEGIN PRIVATE KEY-----"), unencrypted
  std::string publicBase64;  // base64 DER SubjectPublicKeyInfo, the text for QOR_RELEASE_KEYS
  std::string keyId;
  std::string problem;  // "" on success; else why no key was made (and the texts are empty)
};
ReleaseKeyPair MakeReleaseKeyPair();

// The signature file's text (JSON and a line feed) for taskFileBytes signed with the P-256 private
// key in privatePem (PEM, PKCS#8 or SEC1, unencrypted); "" with problem set when the key cannot be
// read, is not P-256, or signing fails.
std::string SignTaskFile(const std::string& taskFileBytes, const std::string& privatePem, std::string& problem);

// Standard base64 with padding of bytes.
std::string EncodeBase64(const std::string& bytes);
// The bytes of standard base64 text with padding and nothing else in it; false for any other text.
bool DecodeBase64(const std::string& text, std::string& bytes);
