// One attempt to download a URL into a file, with the status and size tests that reject error pages.
#include "net/download.h"

#include <windows.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include <json/value.h>

#include "log/log.h"
#include "util/file_utils.h"
#include "util/json_utils.h"
#include "util/no_follow.h"
#include "util/string_utils.h"
#include "util/system_info.h"
#include "util/thread_stop.h"

namespace {

constexpr int kDownloadConnectTimeoutSeconds = 20;
constexpr int kNoTransferLimit = 0;
// A file written from memory, or hashed again through its handle, goes in pieces of this size.
constexpr DWORD kFileChunkBytes = 1 << 20;
// How the complete package is held: read for unpacking and deleted after; others may only read.
constexpr DWORD kHeldAccess = GENERIC_READ | DELETE;
constexpr DWORD kHeldShare = FILE_SHARE_READ;
// The wait before an attempt that follows attempts without any answer: a network that has just
// dropped (a changing Wi-Fi, a VPN coming up) often needs a moment, and a second one longer.
constexpr DWORD kFirstNoAnswerWaitMs = 1000;
constexpr DWORD kLaterNoAnswerWaitMs = 4000;
// How the kept bytes are named in the kept folder, after the target's own name.
constexpr wchar_t kKeptPartSuffix[] = L".part";
constexpr wchar_t kKeptStateSuffix[] = L".state";
// A state file is a few hundred bytes; a larger one is no state of ours.
constexpr DWORD kMaxStateBytes = 64 * 1024;
// The members of the kept bytes' state.
constexpr char kStateUrl[] = "url";
constexpr char kStateValidator[] = "validator";
constexpr char kStateLength[] = "length";

constexpr char kNoAnswerWaitLine[] = "DownloadFile waits %lu ms before the next attempt: the last one got no answer.";
constexpr char kKeepsLine[] = "DownloadFile keeps the %lld bytes of %s for the next attempt.";
constexpr char kKeptForLaterLine[] = "DownloadFile keeps the %lld bytes of %s in %s for a later download.";
constexpr char kNotKeptLine[] = "DownloadFile cannot keep the bytes of %s for a later download: %s";
constexpr char kContinuesKeptLine[] = "DownloadFile continues the %lld bytes of %s kept by an earlier download.";
constexpr char kServedByLine[] = "DownloadFile %s came from %s.";
constexpr char kCopiesLine[] = "DownloadFile copies %s into %s.";
constexpr char kKeptRemovedLine[] = "DownloadFile removed the bytes kept in %s: %s";

// Logs a failed attempt: the product's line naming the file, then why.
void LogFailure(const std::string& target, const std::string& why) {
  LogError("DownloadFile download file %s failed.", target.c_str());
  LogError("DownloadFile error: %s", why.c_str());
}

// Why a transfer is no download: its error, or the status of an error page (whatever its size).
std::string FailureOf(const CHttpOperEx& client, bool transferred) {
  return transferred ? FormatA("the server answered with HTTP status %ld", client.responseStatus) : client.errorText;
}

// What a failed transfer wrote is cut short: it must not stay under the name of a downloaded file,
// nor hold space that a full disk needs.
void RemoveIncomplete(const std::wstring& targetPath) {
  if (DeleteFileW(targetPath.c_str()))
    LogNotice("DownloadFile removed the incomplete %s.", WideToUtf8(targetPath).c_str());
}

// The settings of every download's client, and the request's first two lines.
void PrepareRequest(CHttpOperEx& client, const std::string& urlUtf8, const std::string& targetUtf8,
                    HttpProgressCallback progressCallback, void* userData) {
  client.requestTimeout = kNoTransferLimit;
  client.connectTimeout = kDownloadConnectTimeoutSeconds;
  client.progressCallback = progressCallback;
  client.progressUserData = userData;
  LogNotice("DownloadFile req url %s.", urlUtf8.c_str());
  if (!targetUtf8.empty()) LogNotice("DownloadFile download file: %s.", targetUtf8.c_str());
}

// The size of the regular file at path, or -1 (with its line) when there is none.
long long DownloadedFileSize(const std::wstring& path) {
  struct _stat64 status {};
  if (_wstat64(path.c_str(), &status) != 0 || (status.st_mode & _S_IFDIR) != 0) {
    LogError("DownloadFile downloaded ,but downloadfile not exsit.");
    return -1;
  }
  return status.st_size;
}

// The size test that rejects the short pages servers answer a missing file with.
bool LargeEnough(long long size) {
  if (size > kMinDownloadSize) return true;
  LogError("DownloadFile file size less then 2kb.");
  return false;
}

// Writes bytes into the file at path, opened without following links; "" on success, else why not.
std::string WriteCopy(const std::wstring& path, const std::string& bytes) {
  const NoFollowHandle file = OpenRegularFileNoFollow(path, GENERIC_WRITE, 0, OPEN_ALWAYS);
  if (!file.valid()) {
    if (file.refusal == NoFollowRefusal::kOpenFailed) return SystemErrorText(file.error);
    return std::string("the file is ") + NoFollowRefusalText(file.refusal);
  }
  if (!SetEndOfFile(file.handle.get())) return SystemErrorText(GetLastError());
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, kFileChunkBytes));
    if (!WriteFile(file.handle.get(), bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      return SystemErrorText(GetLastError());
    }
    done += written;
  }
  return {};
}

// One attempt into targetPath, or into memory when bytes is given (the file, when there is a
// targetPath, is then written from the bytes once they passed the tests). The size test is the
// usual one (larger than 2048 bytes), or, with maxBytes, 1 to maxBytes bytes (a small file).
bool Download(const std::wstring& url, const std::wstring& targetPath, std::string* bytes,
              HttpProgressCallback progressCallback, void* userData, size_t maxBytes = 0) {
  const std::string urlUtf8 = WideToUtf8(url);
  const std::string targetUtf8 = WideToUtf8(targetPath);
  // The failure lines name the file, or the address of a download that keeps none.
  const std::string named = targetUtf8.empty() && bytes != nullptr ? urlUtf8 : targetUtf8;
  CHttpOperEx client;
  PrepareRequest(client, urlUtf8, targetUtf8, progressCallback, userData);
  const bool transferred = client.GetHttp(urlUtf8, bytes != nullptr ? std::string() : targetUtf8);
  if (!transferred || !IsSuccessStatus(client.responseStatus)) {
    LogFailure(named, FailureOf(client, transferred));
    if (bytes == nullptr) RemoveIncomplete(targetPath);
    return false;
  }
  const long long size =
      bytes != nullptr ? static_cast<long long>(client.responseBody.size()) : DownloadedFileSize(targetPath);
  if (size < 0) return false;
  if (maxBytes > 0 && (size < 1 || static_cast<size_t>(size) > maxBytes)) {
    LogFailure(named, FormatA("it holds %lld bytes, not 1 to %zu", size, maxBytes));
    return false;
  }
  if (maxBytes == 0 && !LargeEnough(size)) return false;
  if (bytes != nullptr) {
    if (!targetPath.empty()) {
      const std::string why = WriteCopy(targetPath, client.responseBody);
      if (!why.empty()) {
        LogFailure(named, why);
        return false;
      }
    }
    *bytes = std::move(client.responseBody);
  }
  LogNotice("MiniDownload download file success.");
  return true;
}

// Feeds the whole file behind handle into digest, from its first byte; false when it cannot be read.
bool HashHeldFile(HANDLE file, Sha256& digest) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kFileChunkBytes]);
  if (!buffer) return false;
  uint64_t offset = 0;
  for (;;) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!ReadFile(file, buffer.get(), kFileChunkBytes, &read, &at)) return GetLastError() == ERROR_HANDLE_EOF;
    if (read == 0) return true;
    digest.Update(buffer.get(), read);
    offset += read;
  }
}

// The SHA-256 of the whole file behind handle, read from its first byte; "" when it cannot be read.
std::string HeldFileSha256(HANDLE file) {
  Sha256 digest;
  return HashHeldFile(file, digest) ? digest.HexDigest() : std::string();
}

// The size of the file behind handle, or -1.
long long HeldFileSize(HANDLE file) {
  LARGE_INTEGER size{};
  return GetFileSizeEx(file, &size) ? size.QuadPart : -1;
}

// Why a no-follow open gave no handle, for a line.
std::string RefusalOf(const NoFollowHandle& opened) {
  if (opened.refusal == NoFollowRefusal::kOpenFailed) return SystemErrorText(opened.error);
  return std::string("it is ") + NoFollowRefusalText(opened.refusal);
}

// Renames the file behind handle (open for DELETE) to path, replacing nothing: the file moved is
// the one checked through the handle, whatever its name meanwhile. "" on success, else why not.
std::string RenameHeldFile(HANDLE file, const std::wstring& path) {
  const size_t nameBytes = path.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes, 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(info->FileName, path.c_str(), nameBytes);
  if (!SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) {
    return SystemErrorText(GetLastError());
  }
  return {};
}

// Removes whatever is at path: a file, or a folder or link as DeleteDirectoryTreeW removes it.
void RemoveEntry(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) DeleteDirectoryTreeW(path);
}

// The kept bytes' state as written beside them.
struct KeptState {
  std::string url;
  std::string validator;
  long long length = 0;
};

std::string KeptStateText(const KeptState& state) {
  Json::Value root(Json::objectValue);
  root[kStateUrl] = state.url;
  root[kStateValidator] = state.validator;
  root[kStateLength] = static_cast<Json::Int64>(state.length);
  return WriteJsonCompact(root);
}

// The state in text; nothing when it is not one that can guard a range.
std::optional<KeptState> ParseKeptState(const std::string& text) {
  const std::optional<Json::Value> root = TryParseJson(text);
  if (!root || !root->isObject()) return std::nullopt;
  const Json::Value& url = (*root)[kStateUrl];
  const Json::Value& validator = (*root)[kStateValidator];
  const Json::Value& length = (*root)[kStateLength];
  if (!url.isString() || !validator.isString() || !length.isInt64()) return std::nullopt;
  KeptState state{url.asString(), validator.asString(), length.asInt64()};
  if (state.validator.empty() || state.length <= kMinDownloadSize) return std::nullopt;
  return state;
}

// Reads the small file behind handle whole; false when it cannot be read or is too large.
bool ReadSmallFile(HANDLE file, std::string& text) {
  const long long size = HeldFileSize(file);
  if (size < 0 || size > kMaxStateBytes) return false;
  text.assign(static_cast<size_t>(size), '\0');
  DWORD read = 0;
  return size == 0 || (ReadFile(file, text.data(), static_cast<DWORD>(size), &read, nullptr) && read == size);
}

// Writes text into a new file at path (nothing may be there), opened without following links;
// "" on success, else why not.
std::string WriteNewFile(const std::wstring& path, const std::string& text) {
  const NoFollowHandle file = OpenRegularFileNoFollow(path, GENERIC_WRITE, 0, CREATE_NEW);
  if (!file.valid()) return RefusalOf(file);
  DWORD written = 0;
  if (!WriteFile(file.handle.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
      written != text.size()) {
    return SystemErrorText(GetLastError());
  }
  return {};
}

}  // namespace

bool IsSuccessStatus(long status) { return status >= 200 && status <= 299; }

bool DownloadFile(const std::wstring& url, const std::wstring& targetPath, HttpProgressCallback progressCallback,
                  void* userData) {
  return Download(url, targetPath, nullptr, progressCallback, userData);
}

bool DownloadFileBytes(const std::wstring& url, const std::wstring& targetPath, std::string& bytes,
                       HttpProgressCallback progressCallback, void* userData) {
  bytes.clear();
  return Download(url, targetPath, &bytes, progressCallback, userData);
}

bool DownloadSmallFileBytes(const std::wstring& url, std::string& bytes, size_t maxBytes) {
  bytes.clear();
  return Download(url, L"", &bytes, nullptr, nullptr, maxBytes);
}

PackageDownload::PackageDownload(std::wstring url, std::wstring targetPath, std::string expectedSha256,
                                 std::wstring keptFolder)
    : PackageDownload(std::vector<std::wstring>{std::move(url)}, std::move(targetPath), std::move(expectedSha256),
                      std::move(keptFolder)) {}

PackageDownload::PackageDownload(std::vector<std::wstring> urls, std::wstring targetPath, std::string expectedSha256,
                                 std::wstring keptFolder)
    : m_urls(urls.empty() ? std::vector<std::wstring>{std::wstring()} : std::move(urls)),
      m_target(std::move(targetPath)),
      m_expectedSha256(std::move(expectedSha256)),
      m_keptFolder(std::move(keptFolder)) {}

void PackageDownload::StartAnew() {
  m_kept = 0;
  m_validator.clear();
  m_length = 0;
  m_digest.Reset();
}

void PackageDownload::TakeKeptBytes() {
  const std::wstring name = GetFileNamePartW(m_target.c_str());
  const std::wstring partPath = m_keptFolder + L"\\" + name + kKeptPartSuffix;
  const std::wstring statePath = m_keptFolder + L"\\" + name + kKeptStateSuffix;
  const std::string keptUtf8 = WideToUtf8(m_keptFolder);
  NoFollowHandle part;
  // Whatever cannot be continued goes, so that nothing stale stays in the folder.
  auto remove = [&](bool warn, const std::string& why) {
    if (warn) {
      LogWarn(kKeptRemovedLine, keptUtf8.c_str(), why.c_str());
    } else {
      LogNotice(kKeptRemovedLine, keptUtf8.c_str(), why.c_str());
    }
    part.handle.reset();
    RemoveEntry(partPath);
    RemoveEntry(statePath);
  };
  NoFollowHandle state = OpenRegularFileNoFollow(statePath, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  if (!state.valid()) {
    const bool none = state.refusal == NoFollowRefusal::kOpenFailed &&
                      (state.error == ERROR_FILE_NOT_FOUND || state.error == ERROR_PATH_NOT_FOUND);
    if (none) {
      // Bytes without a state (a run that ended between the two) cannot be continued.
      if (GetFileAttributesW(partPath.c_str()) != INVALID_FILE_ATTRIBUTES) remove(false, "they have no state");
      return;
    }
    return remove(state.refusal != NoFollowRefusal::kOpenFailed, "the state cannot be read: " + RefusalOf(state));
  }
  std::string text;
  const bool read = ReadSmallFile(state.handle.get(), text);
  state.handle.reset();
  const std::optional<KeptState> kept = read ? ParseKeptState(text) : std::nullopt;
  if (!kept) return remove(false, "the state cannot be read");
  const auto at =
      std::find_if(m_urls.begin(), m_urls.end(), [&](const std::wstring& url) { return WideToUtf8(url) == kept->url; });
  if (at == m_urls.end()) return remove(false, "they are of another address");
  part = OpenRegularFileNoFollow(partPath, GENERIC_READ | DELETE, FILE_SHARE_READ, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
  if (!part.valid()) {
    return remove(part.refusal != NoFollowRefusal::kOpenFailed, "the file cannot be read: " + RefusalOf(part));
  }
  const long long size = HeldFileSize(part.handle.get());
  if (size <= 0 || size >= kept->length) {
    return remove(false, FormatA("the file holds %lld bytes of %lld", size, kept->length));
  }
  m_digest.Reset();
  if (!m_expectedSha256.empty() && !HashHeldFile(part.handle.get(), m_digest)) {
    m_digest.Reset();
    return remove(false, "the file cannot be read: " + SystemErrorText(GetLastError()));
  }
  // The target is this download's own; whatever an earlier attempt left there goes.
  DeleteFileW(m_target.c_str());
  const std::string why = RenameHeldFile(part.handle.get(), m_target);
  if (!why.empty()) {
    m_digest.Reset();
    return remove(false, "they cannot be moved to " + WideToUtf8(m_target) + ": " + why);
  }
  part.handle.reset();
  DeleteFileW(statePath.c_str());
  m_kept = size;
  m_validator = kept->validator;
  m_length = kept->length;
  // They are continued where they came from.
  m_current = m_keptFrom = static_cast<size_t>(at - m_urls.begin());
  LogNotice(kContinuesKeptLine, m_kept, WideToUtf8(m_target).c_str());
}

bool PackageDownload::KeepForLaterDownload() {
  const std::string targetUtf8 = WideToUtf8(m_target);
  const std::wstring name = GetFileNamePartW(m_target.c_str());
  const std::wstring partPath = m_keptFolder + L"\\" + name + kKeptPartSuffix;
  const std::wstring statePath = m_keptFolder + L"\\" + name + kKeptStateSuffix;
  NoFollowHandle file = OpenRegularFileNoFollow(m_target, GENERIC_READ | DELETE, FILE_SHARE_READ, OPEN_EXISTING);
  std::string why;
  if (!file.valid()) {
    why = RefusalOf(file);
  } else if (HeldFileSize(file.handle.get()) != m_kept) {
    why = "it does not hold the bytes kept";
  } else {
    // The state goes first: bytes without a state are never continued.
    RemoveEntry(partPath);
    RemoveEntry(statePath);
    why = WriteNewFile(statePath, KeptStateText({WideToUtf8(m_urls[m_keptFrom]), m_validator, m_length}));
    if (why.empty()) why = RenameHeldFile(file.handle.get(), partPath);
  }
  if (!why.empty()) {
    LogWarn(kNotKeptLine, targetUtf8.c_str(), why.c_str());
    file.handle.reset();
    RemoveEntry(statePath);
    return false;
  }
  LogNotice(kKeptForLaterLine, m_kept, targetUtf8.c_str(), WideToUtf8(m_keptFolder).c_str());
  StartAnew();
  return true;
}

bool PackageDownload::Transfer(CHttpOperEx& client, HttpProgressCallback progressCallback, void* userData) {
  const std::string targetUtf8 = WideToUtf8(m_target);
  const std::string urlUtf8 = WideToUtf8(m_urls[m_current]);
  PrepareRequest(client, urlUtf8, targetUtf8, progressCallback, userData);
  m_lastResumedFrom = m_kept;
  if (m_kept > 0) LogNotice("DownloadFile continues %s from byte %lld.", targetUtf8.c_str(), m_kept);
  client.resumeFrom = m_kept;
  client.resumeValidator = m_validator;
  client.resumeTotal = m_length;
  client.bodyDigest = &m_digest;
  return client.GetHttp(urlUtf8, targetUtf8);
}

void PackageDownload::NextAddress() { m_current = (m_current + 1) % m_urls.size(); }

bool PackageDownload::Attempt(HttpProgressCallback progressCallback, void* userData) {
  // Whatever ends this attempt without the file sends the next one to the next address.
  struct NextOnFailure {
    PackageDownload& download;
    bool done = false;
    ~NextOnFailure() {
      if (!done) download.NextAddress();
    }
  } next{*this};
  const std::string targetUtf8 = WideToUtf8(m_target);
  m_held.reset();
  if (m_unanswered > 0) {
    const DWORD wait = m_unanswered == 1 ? kFirstNoAnswerWaitMs : kLaterNoAnswerWaitMs;
    LogNotice(kNoAnswerWaitLine, static_cast<unsigned long>(wait));
    if (!SleepUnlessStopped(wait)) return false;
  }
  if (!m_keptTaken && !m_keptFolder.empty()) TakeKeptBytes();
  m_keptTaken = true;
  // The kept bytes are continued only while the file still holds exactly them.
  if (m_kept > 0) {
    struct _stat64 status {};
    if (_wstat64(m_target.c_str(), &status) != 0 || status.st_size != m_kept) StartAnew();
  }
  auto client = std::make_unique<CHttpOperEx>();
  bool transferred = Transfer(*client, progressCallback, userData);
  if (client->rangeRefused) {
    LogNotice("DownloadFile %s: %s; downloading it whole.", targetUtf8.c_str(), client->errorText.c_str());
    StartAnew();
    NextAddress();
    client = std::make_unique<CHttpOperEx>();
    transferred = Transfer(*client, progressCallback, userData);
  }
  // A proxy's refusal is an answer too: only silence makes the next attempt wait.
  const bool answered = client->responseStatus != 0 || client->proxySignInRequired;
  m_unanswered = answered ? 0 : m_unanswered + 1;
  const bool whole = transferred && IsSuccessStatus(client->responseStatus);
  if (!whole) {
    LogFailure(targetUtf8, FailureOf(*client, transferred));
    // The file holds the bytes of the answer that wrote them: this one's when it appended or
    // started the file anew; else (no answer, an error page) still the kept bytes as they were.
    if (client->startedAnew) {
      m_kept = client->outputBytes;
      m_validator = client->answerValidator;
      m_length = client->answerTotal;
      m_keptFrom = m_current;
    } else if (client->appended) {
      m_kept = client->outputBytes;
    }
    // They are continued by the next attempt when their answer's validator and length can guard
    // the range; a full disk's are not.
    if (!client->writeFailed && m_kept > 0 && !m_validator.empty() && m_kept < m_length) {
      LogNotice(kKeepsLine, m_kept, targetUtf8.c_str());
    } else {
      StartAnew();
      RemoveIncomplete(m_target);
    }
    return false;
  }
  // A complete file is never continued: whatever fails it now, the next attempt starts anew.
  m_kept = 0;
  m_validator.clear();
  m_length = 0;
  client.reset();
  if (!Complete(targetUtf8)) return false;
  if (m_urls.size() > 1) {
    LogNotice(kServedByLine, targetUtf8.c_str(), WideToUtf8(m_urls[m_current]).c_str());
  }
  LogNotice("MiniDownload download file success.");
  next.done = true;
  return true;
}

bool PackageDownload::Complete(const std::string& targetUtf8) {
  const long long size = DownloadedFileSize(m_target);
  if (size < 0 || !LargeEnough(size)) return false;
  if (m_expectedSize > 0 && size != m_expectedSize) {
    LogError("DownloadFile %s is damaged: it holds %lld bytes, the task file names %lld.", targetUtf8.c_str(), size,
             m_expectedSize);
    m_digest.Reset();
    RemoveIncomplete(m_target);
    return false;
  }
  if (!m_expectedSha256.empty()) {
    const std::string actual = m_digest.HexDigest();
    if (actual.empty() || _stricmp(actual.c_str(), m_expectedSha256.c_str()) != 0) {
      LogError("DownloadFile %s is damaged: its SHA-256 is %s, the task file names %s.", targetUtf8.c_str(),
               actual.c_str(), m_expectedSha256.c_str());
      m_digest.Reset();
      RemoveIncomplete(m_target);
      return false;
    }
  }
  // From here on nobody else may change or delete it. What is checked is what the handle reads,
  // which is what the install unpacks.
  NoFollowHandle held = OpenRegularFileNoFollow(m_target, kHeldAccess, kHeldShare, OPEN_EXISTING,
                                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
  if (!held.valid()) {
    LogFailure(targetUtf8, held.refusal == NoFollowRefusal::kOpenFailed
                               ? "it cannot be held open: " + SystemErrorText(held.error)
                               : std::string("it cannot be held open: it is ") + NoFollowRefusalText(held.refusal));
    m_digest.Reset();
    RemoveIncomplete(m_target);
    return false;
  }
  if (!m_expectedSha256.empty()) {
    const std::string reread = HeldFileSha256(held.handle.get());
    if (reread.empty() || _stricmp(reread.c_str(), m_expectedSha256.c_str()) != 0) {
      LogError("DownloadFile %s changed after it was written: its SHA-256 is now %s, the task file names %s.",
               targetUtf8.c_str(), reread.c_str(), m_expectedSha256.c_str());
      held.handle.reset();
      m_digest.Reset();
      RemoveIncomplete(m_target);
      return false;
    }
  }
  m_held = std::move(held.handle);
  return true;
}

bool PackageDownload::CopyFrom(const std::wstring& source, HttpProgressCallback progressCallback, void* userData) {
  const std::string targetUtf8 = WideToUtf8(m_target);
  const std::string sourceUtf8 = WideToUtf8(source);
  m_held.reset();
  StartAnew();
  LogNotice(kCopiesLine, sourceUtf8.c_str(), targetUtf8.c_str());
  const NoFollowHandle from =
      OpenRegularFileNoFollow(source, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
  if (!from.valid()) {
    LogFailure(targetUtf8, "its source " + sourceUtf8 + " cannot be read: " + RefusalOf(from));
    return false;
  }
  const long long total = HeldFileSize(from.handle.get());
  std::string why;
  {
    const NoFollowHandle to = OpenRegularFileNoFollow(m_target, GENERIC_WRITE, 0, CREATE_ALWAYS);
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kFileChunkBytes]);
    if (!to.valid()) {
      why = RefusalOf(to);
    } else if (!buffer) {
      why = SystemErrorText(ERROR_NOT_ENOUGH_MEMORY);
    }
    long long copied = 0;
    while (why.empty()) {
      if (ThreadStopRequested()) {
        why = "the copy was stopped";
        break;
      }
      DWORD read = 0;
      if (!ReadFile(from.handle.get(), buffer.get(), kFileChunkBytes, &read, nullptr)) {
        why = SystemErrorText(GetLastError());
        break;
      }
      if (read == 0) break;
      DWORD written = 0;
      if (!WriteFile(to.handle.get(), buffer.get(), read, &written, nullptr) || written != read) {
        why = SystemErrorText(GetLastError());
        break;
      }
      m_digest.Update(buffer.get(), read);
      copied += read;
      if (progressCallback != nullptr && userData != nullptr && total > 0) {
        progressCallback(static_cast<int>(copied * 100 / total), userData);
      }
    }
  }
  if (!why.empty()) {
    LogFailure(targetUtf8, why);
    m_digest.Reset();
    RemoveIncomplete(m_target);
    return false;
  }
  if (!Complete(targetUtf8)) return false;
  LogNotice("MiniDownload download file success.");
  return true;
}

void PackageDownload::Abandon() {
  if (m_kept == 0) return;
  if (!m_keptFolder.empty() && KeepForLaterDownload()) return;
  StartAnew();
  RemoveIncomplete(m_target);
}
