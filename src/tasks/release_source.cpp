// Where the release comes from and why it is trusted.
#include "tasks/release_source.h"

#include <windows.h>

#include "app/command_line.h"
#include "engine/release_serial.h"
#include "log/log.h"
#include "net/download.h"
#include "net/release_signature.h"
#include "tasks/check_rules.h"
#include "util/file_utils.h"
#include "util/no_follow.h"
#include "util/string_utils.h"
#include "util/system_info.h"

namespace {

constexpr char kRefusedLine[] = "[Release] the task file %s is refused: %s";
constexpr char kVerifiedLine[] = "[Release] %s: %s";
constexpr char kSourceLine[] = "[Release] reads %s from the folder %s";
constexpr char kUnreadableLine[] = "[Release] %s cannot be read: %s";

// The last part of a URL or a path: the file's name.
std::wstring LastPart(const std::wstring& address) {
  const size_t slash = address.find_last_of(L"/\\");
  return slash == std::wstring::npos ? address : address.substr(slash + 1);
}

// Reads the regular file at path (opened without following links) whole into bytes when it holds
// minBytes to maxBytes bytes; false with its line otherwise.
bool ReadSourceFile(const std::wstring& path, long long minBytes, long long maxBytes, std::string& bytes) {
  bytes.clear();
  const std::string pathUtf8 = WideToUtf8(path);
  LogNotice(kSourceLine, WideToUtf8(LastPart(path)).c_str(), WideToUtf8(GetSetupCommand().sourceFolder).c_str());
  const NoFollowHandle file = OpenRegularFileNoFollow(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  if (!file.valid()) {
    const std::string why = file.refusal == NoFollowRefusal::kOpenFailed
                                ? SystemErrorText(file.error)
                                : std::string("it is ") + NoFollowRefusalText(file.refusal);
    LogError(kUnreadableLine, pathUtf8.c_str(), why.c_str());
    return false;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.handle.get(), &size) || size.QuadPart < minBytes || size.QuadPart > maxBytes) {
    LogError(kUnreadableLine, pathUtf8.c_str(),
             FormatA("it holds %lld bytes, not %lld to %lld", static_cast<long long>(size.QuadPart), minBytes, maxBytes)
                 .c_str());
    return false;
  }
  bytes.resize(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  if (!ReadFile(file.handle.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
      read != bytes.size()) {
    LogError(kUnreadableLine, pathUtf8.c_str(), SystemErrorText(GetLastError()).c_str());
    bytes.clear();
    return false;
  }
  return true;
}

}  // namespace

bool FetchTaskFile(const std::wstring& url, std::string& text, HttpProgressCallback progressCallback, void* userData) {
  const std::wstring& source = GetSetupCommand().sourceFolder;
  const bool fetched = source.empty() ? DownloadFileBytes(url, L"", text, progressCallback, userData)
                                      : ReadSourceFile(source + L"\\" + LastPart(url), kMinDownloadSize + 1,
                                                       kMaxSourceTaskFileBytes, text);
  if (!fetched) {
    text.clear();
    return false;
  }
  const ReleaseKeys& keys = BuildReleaseKeys();
  if (!keys.required) return true;
  if (!keys.problem.empty()) LogError("[Release] %s", keys.problem.c_str());
  // A signature that cannot be had is judged as missing, like one that was never there.
  std::string signature;
  const std::wstring signatureName = LastPart(url) + Utf8ToWide(kSignatureFileSuffix);
  const bool haveSignature =
      source.empty() ? DownloadSmallFileBytes(url + Utf8ToWide(kSignatureFileSuffix), signature, kMaxSignatureBytes)
                     : ReadSourceFile(source + L"\\" + signatureName, 1, kMaxSignatureBytes, signature);
  if (!haveSignature) signature.clear();
  const TaskFileVerdict verdict =
      VerifyTaskFile(text, signature, keys.keys, UnixSecondsNow(), ReadVerifiedReleaseSerial());
  const std::string urlUtf8 = WideToUtf8(url);
  if (!verdict.ok()) {
    LogError(kRefusedLine, urlUtf8.c_str(), verdict.logText.c_str());
    text.clear();
    return false;
  }
  LogNotice(kVerifiedLine, urlUtf8.c_str(), verdict.logText.c_str());
  return true;
}

std::wstring SourcePackagePath(bool is64Bit) {
  const std::wstring& source = GetSetupCommand().sourceFolder;
  if (source.empty()) return {};
  return source + L"\\" + PackageFileName(is64Bit);
}

long long SignedPackageSize(const std::string& taskFileText, bool is64Bit) {
  if (!BuildReleaseKeys().required) return 0;
  SignedReleaseMembers members;
  if (!ReadSignedReleaseMembers(taskFileText, members).empty()) return 0;
  return is64Bit ? members.sizeX64 : members.sizeX86;
}

void RecordInstalledReleaseSerial(const std::string& taskFileText) {
  if (!BuildReleaseKeys().required) return;
  SignedReleaseMembers members;
  if (!ReadSignedReleaseMembers(taskFileText, members).empty()) return;
  RecordVerifiedReleaseSerial(members.serial);
}
