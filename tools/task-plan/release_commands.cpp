// The release author's signing commands of task_plan: making a key, sealing, signing, verifying.
#include "release_commands.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "net/release_signature.h"
#include "net/sha256.h"
#include "util/file_utils.h"
#include "util/string_utils.h"

namespace {

// Makes, seals, signs and verifies releases, one function per command; each checks its options and
// inputs before it writes anything and turns the outcome into an exit code. The commands share no
// state but the files on disk: sealing rewrites the task file, signing reads it back and puts a
// signature beside it, and verifying reads both. Sealing edits the file's text through a small
// JSON scanner instead of parsing and rewriting it, so what the author wrote outside the sealed
// members keeps its layout. The scanner only finds positions, so the edited text is read back
// before it is saved.
constexpr int kExitRefused = 1;
constexpr int kExitFailed = 2;

// Returns the exit code as well as printing, so a command can leave with one return at the point
// of the problem.
int Fail(const std::string& line) {
  std::fprintf(stderr, "task_plan: %s\n", line.c_str());
  return kExitFailed;
}

int ReleaseUsage() {
  std::fprintf(stderr,
               "usage: task_plan --make-key PRIVATE.pem\n"
               "       task_plan --seal TASKFILE --x86 PKG --x64 PKG --serial N --expires YYYY-MM-DDTHH:MM:SSZ\n"
               "       task_plan --sign TASKFILE --key PRIVATE.pem\n"
               "       task_plan --verify TASKFILE [--public-key BASE64] [--highest-serial N]\n");
  return kExitFailed;
}

// The file's bytes; false when it does not exist or cannot be read (an empty file reads as "").
bool ReadExisting(const std::wstring& path, std::string& bytes) {
  bytes.clear();
  // Tested apart from the read, so that a missing file and an empty one give different answers.
  if (!FileExistsW(path)) return false;
  ReadWholeFile(path, bytes);
  return true;
}

// A positive decimal integer as the whole text; false for anything else.
bool ParseSerial(const std::wstring& text, long long& value) {
  // The limit of 18 digits keeps the sum below from overflowing: 999999999999999999 is under the
  // long long maximum of about 9.22e18. Leading zeros count towards the 18.
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    // For "42" value goes 0, 4, 42. After a false answer it may hold a part: "12x" leaves 12.
    value = value * 10 + (c - L'0');
  }
  return value >= 1;
}

// The options after argv[2] as name/value pairs; false when one has no value or is not allowed.
bool ReadOptions(int argc, wchar_t** argv, const std::vector<std::wstring>& allowed,
                 std::vector<std::pair<std::wstring, std::wstring>>& options) {
  // argv[3] is the first option name, argv[4] its value, and so on in pairs; argv[2] is the file
  // the command works on.
  for (int i = 3; i < argc; i += 2) {
    bool known = false;
    for (const std::wstring& name : allowed) known = known || name == argv[i];
    // A name at the end of the line has no value behind it and is refused here. Pairs read before
    // a refusal stay in options.
    if (!known || i + 1 >= argc) return false;
    options.emplace_back(argv[i], argv[i + 1]);
  }
  return true;
}

// The first match counts when a name was given twice. An option that is absent and one given as an
// empty string look the same to the caller.
std::wstring Option(const std::vector<std::pair<std::wstring, std::wstring>>& options, const wchar_t* name) {
  for (const auto& option : options) {
    if (option.first == name) return option.second;
  }
  return {};
}

// One member of a JSON object's top level: where its name starts and where its value lies.
struct TopMember {
  // The characters between the quotation marks as they stand in the file, with escapes not
  // decoded.
  std::string name;
  // The offsets point into the scanned text and hold only until that text is changed.
  size_t nameStart = 0;
  size_t valueStart = 0;
  // One past the value's last character, so valueEnd - valueStart is its length and an insert at
  // valueEnd lands directly behind it.
  size_t valueEnd = 0;
};

// Can return text.size(), so callers test the bound before they read the character there.
size_t SkipSpace(const std::string& text, size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
  return at;
}

// The end of the string starting at the quotation mark at; npos when it does not end.
size_t SkipString(const std::string& text, size_t at) {
  for (++at; at < text.size(); ++at) {
    if (text[at] == '\\') {
      // Steps over the escaped character, so an escaped quotation mark does not end the string.
      ++at;
    } else if (text[at] == '"') {
      return at + 1;
    }
  }
  return std::string::npos;
}

// Returns the position one past the value that starts at at. A string ends at its closing mark, an
// object or array where its nesting comes back to 0, and a number or literal before the first
// comma, white space or closing bracket.
size_t SkipValue(const std::string& text, size_t at) {
  if (at < text.size() && text[at] == '"') return SkipString(text, at);
  int depth = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      // Strings inside an object or array are skipped whole, so brackets and commas in them do not
      // count.
      at = SkipString(text, at);
      if (at == std::string::npos) return at;
      // SkipString answers the position behind the string and the loop adds one more; without this
      // step the bracket in "b"} would be jumped over and the depth would stay too high.
      --at;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      // This bracket belongs to the enclosing object: in {"a": 1} the value 1 ends here and the
      // bracket is left for the caller.
      if (depth == 0) return at;
      // Both kinds of bracket share one depth, which is enough for text that parsed.
      if (--depth == 0) return at + 1;
    } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      return at;
    }
  }
  // A number or literal may run to the end of the text; an object or array that is still open
  // there has no end.
  return depth == 0 ? at : std::string::npos;
}

// The top-level members of text (a JSON object that parsed), in their order; false when the
// scan does not reach the object's end.
bool ScanTopMembers(const std::string& text, std::vector<TopMember>& members) {
  members.clear();
  size_t at = SkipSpace(text, 0);
  if (at >= text.size() || text[at] != '{') return false;
  at = SkipSpace(text, at + 1);
  while (at < text.size() && text[at] != '}') {
    TopMember member;
    member.nameStart = at;
    const size_t nameEnd = SkipString(text, at);
    // SkipString does not look at the character it starts on, so the opening quotation mark is
    // tested here.
    if (text[at] != '"' || nameEnd == std::string::npos) return false;
    // nameEnd lies behind the closing mark: for "info" starting at 5 it is 11, and 11 - 5 - 2
    // gives the 4 characters of the name.
    member.name = text.substr(at + 1, nameEnd - at - 2);
    at = SkipSpace(text, nameEnd);
    if (at >= text.size() || text[at] != ':') return false;
    member.valueStart = SkipSpace(text, at + 1);
    member.valueEnd = SkipValue(text, member.valueStart);
    // Equal positions mean there is no value at all, as in {"a": }.
    if (member.valueEnd == std::string::npos || member.valueEnd == member.valueStart) return false;
    members.push_back(member);
    at = SkipSpace(text, member.valueEnd);
    if (at < text.size() && text[at] == ',') at = SkipSpace(text, at + 1);
  }
  return at < text.size();
}

// Sets the top-level member name to valueJson in text, in place when present; else after the
// member named after (or the last member), in the file's own line ends and indentation.
bool SetTopMember(std::string& text, const std::string& name, const std::string& valueJson, const std::string& after) {
  std::vector<TopMember> members;
  // Each call scans again, because an earlier insert or replacement moved the offsets. An object
  // without members is refused: there is nothing to insert behind or to take the indentation from.
  if (!ScanTopMembers(text, members) || members.empty()) return false;
  for (const TopMember& member : members) {
    if (member.name == name) {
      // Only the value's characters change, so sealing a file again leaves the member where it
      // was.
      text.replace(member.valueStart, member.valueEnd - member.valueStart, valueJson);
      return true;
    }
  }
  const TopMember* anchor = &members.back();
  for (const TopMember& member : members) {
    if (member.name == after) anchor = &member;
  }
  // A line break before the first name means the members stand on lines of their own: in "{", line
  // break, two spaces, "info", the two spaces become the indentation. Without a line break the new
  // member follows on the same line after one space.
  const size_t lineStart = text.rfind('\n', members.front().nameStart);
  const std::string indent =
      lineStart == std::string::npos ? " " : text.substr(lineStart + 1, members.front().nameStart - lineStart - 1);
  const std::string newline = lineStart == std::string::npos           ? ""
                              : text.find("\r\n") != std::string::npos ? "\r\n"
                                                                       : "\n";
  // The comma goes in front, so a comma already behind the anchor separates the new member from
  // the next one. {"info": 1} with serial 7 added under the name "n" becomes {"info": 1, "n": 7}.
  text.insert(anchor->valueEnd, "," + newline + indent + "\"" + name + "\": " + valueJson);
  return true;
}

// Only the public half and the key id are printed; the private key goes to the file alone.
int MakeKey(const std::wstring& privatePath) {
  if (FileExistsW(privatePath)) return Fail(WideToUtf8(privatePath) + " exists; a private key is never overwritten");
  const ReleaseKeyPair pair = MakeReleaseKeyPair();
  if (!pair.problem.empty()) return Fail(pair.problem);
  if (!WriteWholeFile(privatePath, pair.privatePem)) return Fail("cannot write " + WideToUtf8(privatePath));
  std::printf("private key written to %s: keep it off the build machines\n", WideToUtf8(privatePath).c_str());
  std::printf("public key (for QOR_RELEASE_KEYS): %s\n", pair.publicBase64.c_str());
  std::printf("key id: %s\n", pair.keyId.c_str());
  return 0;
}

int Seal(int argc, wchar_t** argv) {
  std::vector<std::pair<std::wstring, std::wstring>> options;
  // All four options are required. The count does not prove that each is there: one given twice
  // leaves another out, and a left-out serial or package is then refused as empty text further
  // down.
  if (!ReadOptions(argc, argv, {L"--x86", L"--x64", L"--serial", L"--expires"}, options) || options.size() != 4) {
    return ReleaseUsage();
  }
  const std::wstring taskPath = argv[2];
  long long serial = 0;
  long long expires = 0;
  const std::string expiresText = WideToUtf8(Option(options, L"--expires"));
  // The cheap checks come before the packages are hashed, which has to read them in full.
  if (!ParseSerial(Option(options, L"--serial"), serial)) return Fail("--serial is not an integer >= 1");
  if (!ParseReleaseTime(expiresText, expires)) return Fail("--expires is not YYYY-MM-DDTHH:MM:SSZ");
  if (expires <= UnixSecondsNow()) return Fail("--expires " + expiresText + " has passed");
  std::string digests[2];
  long long sizes[2] = {};
  const wchar_t* packageOptions[2] = {L"--x86", L"--x64"};
  for (int i = 0; i < 2; ++i) {
    const std::wstring package = Option(options, packageOptions[i]);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(package.c_str(), GetFileExInfoStandard, &data) ||
        (digests[i] = FileSha256(package)).empty()) {
      return Fail("cannot read the package " + WideToUtf8(package));
    }
    // The cast comes before the shift because a DWORD has only 32 bits. A high part of 1 and a low
    // part of 5 give 4294967301.
    sizes[i] = (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (sizes[i] <= kMinPackageSize) return Fail(WideToUtf8(package) + " is too small to be a data package");
  }
  std::string text;
  if (!ReadExisting(taskPath, text)) return Fail("cannot read " + WideToUtf8(taskPath));
  SignedReleaseMembers earlier;
  // An empty problem means the file is already sealed. An equal serial is accepted, so the same
  // release can be sealed again; a file not yet sealed has no serial to compare with.
  if (ReadSignedReleaseMembers(text, earlier).empty() && serial < earlier.serial) {
    return Fail("--serial " + std::to_string(serial) + " is lower than the file's " + std::to_string(earlier.serial));
  }
  const std::string digestJson = "{\"x86\": \"" + digests[0] + "\", \"x64\": \"" + digests[1] + "\"}";
  const std::string sizeJson = "{\"x86\": " + std::to_string(sizes[0]) + ", \"x64\": " + std::to_string(sizes[1]) + "}";
  // Beside "info", in this order, as the sample release has them.
  if (!SetTopMember(text, kPackageSha256Member, digestJson, "info") ||
      !SetTopMember(text, kPackageSizeMember, sizeJson, kPackageSha256Member) ||
      !SetTopMember(text, kReleaseSerialMember, std::to_string(serial), kPackageSizeMember) ||
      !SetTopMember(text, kReleaseExpiresMember, "\"" + expiresText + "\"", kReleaseSerialMember)) {
    // So far only the copy in memory has changed; the task file on disk is as it was.
    return Fail(WideToUtf8(taskPath) + " is not one JSON object with members");
  }
  SignedReleaseMembers sealed;
  // Uses the reader that signing uses too, and before the write, so a result that does not read
  // back never replaces the task file.
  const std::string problem = ReadSignedReleaseMembers(text, sealed);
  if (!problem.empty()) return Fail("the sealed file does not read back: " + problem);
  if (!WriteWholeFile(taskPath, text)) return Fail("cannot write " + WideToUtf8(taskPath));
  std::printf("sealed %s: serial %lld, expires %s, x86 %s (%lld bytes), x64 %s (%lld bytes); sign it now\n",
              WideToUtf8(taskPath).c_str(), serial, expiresText.c_str(), digests[0].c_str(), sizes[0],
              digests[1].c_str(), sizes[1]);
  return 0;
}

int Sign(int argc, wchar_t** argv) {
  std::vector<std::pair<std::wstring, std::wstring>> options;
  if (!ReadOptions(argc, argv, {L"--key"}, options) || options.size() != 1) return ReleaseUsage();
  const std::wstring taskPath = argv[2];
  std::string text, pem;
  if (!ReadExisting(taskPath, text) || text.empty()) return Fail("cannot read " + WideToUtf8(taskPath));
  if (!ReadExisting(Option(options, L"--key"), pem)) return Fail("cannot read the private key");
  // The installer refuses a signed file without them: no signature for one.
  SignedReleaseMembers members;
  const std::string problem = ReadSignedReleaseMembers(text, members);
  if (!problem.empty()) return Fail(WideToUtf8(taskPath) + " is not sealed: " + problem);
  std::string signProblem;
  // The text goes to the signer just as it was read, without being parsed and written out again.
  const std::string sig = SignTaskFile(text, pem, signProblem);
  if (sig.empty()) return Fail(signProblem);
  const std::wstring sigPath = taskPath + Utf8ToWide(kSignatureFileSuffix);
  if (!WriteWholeFile(sigPath, sig)) return Fail("cannot write " + WideToUtf8(sigPath));
  std::printf("signed %s: %s", WideToUtf8(sigPath).c_str(), sig.c_str());
  return 0;
}

int Verify(int argc, wchar_t** argv) {
  std::vector<std::pair<std::wstring, std::wstring>> options;
  // Both options may be left out, so there is no check of their count.
  if (!ReadOptions(argc, argv, {L"--public-key", L"--highest-serial"}, options)) return ReleaseUsage();
  const std::wstring taskPath = argv[2];
  const std::string publicKey = WideToUtf8(Option(options, L"--public-key"));
  // A key given on the command line replaces the build's own keys; the two are not combined.
  const ReleaseKeys keys = publicKey.empty() ? BuildReleaseKeys() : ParseReleaseKeys(publicKey);
  if (!keys.problem.empty()) return Fail(keys.problem);
  if (!keys.required) return Fail("no --public-key, and this build trusts no keys");
  // 0 stands for no earlier release: it is below 1, the lowest serial the option accepts.
  long long highest = 0;
  const std::wstring highestText = Option(options, L"--highest-serial");
  if (!highestText.empty() && !ParseSerial(highestText, highest))
    return Fail("--highest-serial is not an integer >= 1");
  std::string text, sig;
  if (!ReadExisting(taskPath, text)) return Fail("cannot read " + WideToUtf8(taskPath));
  // A missing signature file leaves sig empty, and the verdict decides on it instead of a read
  // error.
  ReadExisting(taskPath + Utf8ToWide(kSignatureFileSuffix), sig);
  const TaskFileVerdict verdict = VerifyTaskFile(text, sig, keys.keys, UnixSecondsNow(), highest);
  std::printf("%s\n", verdict.logText.c_str());
  // These two refusals rest on the release's own date or serial, so its members are printed with
  // them to show the author which value was the cause. Other refusals print the verdict alone.
  if (verdict.ok() || verdict.refusal == TaskFileRefusal::kExpired ||
      verdict.refusal == TaskFileRefusal::kLowerSerial) {
    const SignedReleaseMembers& m = verdict.members;
    std::printf("release serial %lld (refused where a higher one was verified)\n", m.serial);
    std::printf("expires %s (refused from then on)\n", m.expiresText.c_str());
    std::printf("x86 package SHA-256 %s, %lld bytes\n", m.sha256X86.c_str(), m.sizeX86);
    std::printf("x64 package SHA-256 %s, %lld bytes\n", m.sha256X64.c_str(), m.sizeX64);
  }
  return verdict.ok() ? 0 : kExitRefused;
}

}  // namespace

// The comparison is exact, including case. argument must not be null, since a string is built from
// it.
bool IsReleaseCommand(const wchar_t* argument) {
  const std::wstring name = argument;
  return name == L"--make-key" || name == L"--seal" || name == L"--sign" || name == L"--verify";
}

int RunReleaseCommand(int argc, wchar_t** argv) {
  // Each command takes a file in argv[2], so the functions above read it without a test of their
  // own. A command name alone prints the usage.
  if (argc < 3) return ReleaseUsage();
  const std::wstring command = argv[1];
  if (command == L"--make-key") return argc == 3 ? MakeKey(argv[2]) : ReleaseUsage();
  if (command == L"--seal") return Seal(argc, argv);
  if (command == L"--sign") return Sign(argc, argv);
  // Any other name ends up here too, so the caller asks IsReleaseCommand first, as wmain does.
  return Verify(argc, argv);
}
