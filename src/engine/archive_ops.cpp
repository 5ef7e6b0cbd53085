// Archive extraction of the task engine: the data package with progress and recovery, plain ZIP.
#include "engine/archive_ops.h"

#include <windows.h>

#include <atomic>

#include <memory>

#include "engine/process_ops.h"
#include "engine/operation_stop.h"
#include "log/log.h"
#include "util/file_utils.h"
#include "util/string_utils.h"
#include "util/system_info.h"
#include "util/thread_stop.h"
#include "zip/zip_reader.h"

namespace {

constexpr size_t kMaxAsidePathChars = MAX_PATH - 1;
constexpr wchar_t kExeExtension[] = L".exe";

// Releases an open archive on every path.
struct ZipCloser {
  void operator()(ZipArchive* zip) const { CloseZip(zip); }
};
using ScopedZip = std::unique_ptr<ZipArchive, ZipCloser>;

// The log texts of one unpacking operation's opening steps.
struct OpenTexts {
  const char* missing;
  const char* openFailed;
  const char* baseFailed;
  const char* countFailed;
};

constexpr OpenTexts kDoUnZipTexts = {
    "CPubInst DoUnZip IsFileExist, ZipFile not exist.",
    "CPubInst DoUnZip OpenZip failed.",
    "CPubInst DoUnZip SetUnzipBaseDir szSavePath  failed.",
    "CPubInst DoUnZip GetZipItem  failed.",
};
constexpr OpenTexts kSetupDataTexts = {
    "CPubInst DoUnZipFileSetupData IsFileExist, ZipFile not exist.",
    "CPubInst DoUnZipFileSetupData OpenZip failed.",
    "CPubInst DoUnZipFileSetupData SetUnzipBaseDir szSavePath  failed.",
    "CPubInst DoUnZipFileSetupData GetZipItem  failed.",
};

// Readies an opened archive (null when it could not be opened) for unpacking below savePath and
// reads its item count; null (logged) on failure.
ScopedZip ReadyForUnzip(ScopedZip zip, const std::wstring& savePath, const OpenTexts& texts, int& count) {
  if (!zip) {
    LogError("%s", texts.openFailed);
    return nullptr;
  }
  if (SetUnzipBaseDir(zip.get(), savePath.c_str()) != ZR_OK) {
    LogError("%s", texts.baseFailed);
    return nullptr;
  }
  ZIPENTRY archive;
  if (GetZipItem(zip.get(), -1, &archive) != ZR_OK) {
    LogError("%s", texts.countFailed);
    return nullptr;
  }
  count = archive.index;
  return zip;
}

// Opens the archive file zipPath for unpacking below savePath; null (logged) on failure.
ScopedZip OpenForUnzip(const std::wstring& zipPath, const std::wstring& savePath, const OpenTexts& texts, int& count) {
  if (!FileExistsW(zipPath)) {
    LogError("%s", texts.missing);
    return nullptr;
  }
  return ReadyForUnzip(ScopedZip(OpenZip(zipPath.c_str(), nullptr, ZIP_FILENAME)), savePath, texts, count);
}

bool HasExeExtension(const std::wstring& path) {
  const size_t length = std::char_traits<wchar_t>::length(kExeExtension);
  return path.size() >= length && EqualsIgnoreCaseW(path.substr(path.size() - length), kExeExtension);
}

// Whether a file could not be written because another program holds it: open without the
// sharing the write needs, mapped as a running program or library, or locked in part.
bool IsHeldByAnotherProgram(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_USER_MAPPED_FILE ||
         error == ERROR_LOCK_VIOLATION;
}

std::atomic<bool> g_restartNeeded{false};

// Makes way for an item whose old file could not be replaced.
void FreeTarget(const std::wstring& target) {
  if (DeleteFileW(target.c_str())) return;
  if (HasExeExtension(target)) {
    CProcessOps::DoKillEXE(GetFileNamePartW(target.c_str()));
    if (DeleteFileW(target.c_str())) return;
  }
  const std::wstring aside = UnzipAsidePath(target, GetTickCount());
  if (aside.empty()) return;
  if (MoveFileExW(target.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING) &&
      MoveFileExW(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    g_restartNeeded = true;
  }
}

// Unpacks the count items of the data package zip below savePath: progress, the recovery for
// files held by other programs, a stop between two items.
bool UnzipSetupData(HZIP zip, int count, const std::wstring& savePath, UnzipProgressCallback progressCallback,
                    void* progressContext) {
  int last = 0;
  for (int i = 0; i < count; ++i) {
    if (ThreadStopRequested()) {
      LogWarn("DoUnZipFileSetupData stopped at entry %d of %d.", i, count);
      return false;
    }
    ZIPENTRY entry;
    GetZipItem(zip, i, &entry);
    if (progressCallback != nullptr && progressContext != nullptr) {
      const int percent = UnzipPercent(i, count);
      if (percent != last) {
        progressCallback(percent, progressContext);
        last = percent;
      }
    }
    DWORD result = UnzipItem(zip, i, entry.name, 0, ZIP_FILENAME);
    if (result == ZR_OK) continue;
    DWORD error = GetLastError();
    const std::wstring target = UnzipTargetPath(savePath, entry.name);
    // A name that leaves the save folder, or one cut to fit the description, fails the package: the
    // recovery below would otherwise delete or move the file it names, which is not the item's.
    if (result == ZR_UNSAFE || result == ZR_LONGNAME) {
      LogError("DoUnZipFileSetupData UnzipItem failed,%s.", WideToUtf8(target).c_str());
      return false;
    }
    if ((entry.attr & FILE_ATTRIBUTE_DIRECTORY) != 0 || entry.comp_size == 0) continue;
    // Only a file held by another program is worth freeing; a damaged item or a full disk is not,
    // and freeing ends every process of the item's image name on the machine.
    if (result == ZR_NOFILE && IsHeldByAnotherProgram(error)) {
      FreeTarget(target);
      result = UnzipItem(zip, i, entry.name, 0, ZIP_FILENAME);
      if (result == ZR_OK) continue;
      error = GetLastError();
    }
    LogError("DoUnZipFileSetupData UnzipItem failed,%s.", WideToUtf8(target).c_str());
    // The file could not be written (a full disk, a file still in use): the system says why.
    if (result == ZR_NOFILE && error != ERROR_SUCCESS) {
      LogError("DoUnZipFileSetupData %s: %s", WideToUtf8(target).c_str(), SystemErrorText(error).c_str());
    }
    return false;
  }
  return true;
}

std::vector<std::wstring> UnzipTargets(HZIP zip, const std::wstring& savePath) {
  std::vector<std::wstring> targets;
  if (zip == nullptr) return targets;
  ZIPENTRY archive;
  if (GetZipItem(zip, -1, &archive) != ZR_OK) return targets;
  for (int i = 0; i < archive.index; ++i) {
    ZIPENTRY entry;
    if (GetZipItem(zip, i, &entry) != ZR_OK || !IsSafeItemName(entry.name)) continue;
    std::wstring target = UnzipTargetPath(savePath, entry.name);
    while (!target.empty() && target.back() == L'\\') target.pop_back();
    if ((entry.attr & FILE_ATTRIBUTE_DIRECTORY) != 0) target += L'\\';
    targets.push_back(std::move(target));
  }
  return targets;
}

}  // namespace

std::vector<std::wstring> UnzipTargetsOfHeldFile(HANDLE archive, const std::wstring& savePath) {
  return UnzipTargets(ScopedZip(OpenZipFile(archive)).get(), savePath);
}

std::vector<std::wstring> UnzipTargetsOfFile(const std::wstring& zipPath, const std::wstring& savePath) {
  return UnzipTargets(ScopedZip(OpenZip(zipPath.c_str(), nullptr, ZIP_FILENAME)).get(), savePath);
}

bool RestartNeededForHeldFiles() { return g_restartNeeded; }

void NoteRestartNeededForHeldFiles() { g_restartNeeded = true; }

int UnzipPercent(int index, int count) {
  if (count <= 0) return 0;
  return static_cast<int>(static_cast<int64_t>(index) * 100 / count);
}

std::wstring UnzipAsidePath(const std::wstring& target, uint32_t tick) {
  std::wstring aside = FormatW(L"%s_%x_bakfile", target.c_str(), tick);
  if (aside.size() > kMaxAsidePathChars) return {};
  return aside;
}

std::wstring UnzipTargetPath(const std::wstring& savePath, const std::wstring& itemName) {
  std::wstring target = savePath + L"\\" + itemName;
  for (wchar_t& c : target) c = c == L'/' ? L'\\' : c;
  return target;
}

bool CArchiveOps::DoUnZip(const std::wstring& zipPath, const std::wstring& savePath) {
  if (zipPath.empty() || savePath.empty()) return false;
  int count = 0;
  const ScopedZip zip = OpenForUnzip(zipPath, savePath, kDoUnZipTexts, count);
  if (!zip) return false;
  for (int i = 0; i < count; ++i) {
    if (ThreadStopRequested()) {
      LogOperationStopped("DoUnZip");
      return false;
    }
    ZIPENTRY entry;
    GetZipItem(zip.get(), i, &entry);
    const DWORD result = UnzipItem(zip.get(), i, entry.name, 0, ZIP_FILENAME);
    if (result == ZR_OK || (result == ZR_FLATE && entry.comp_size == 0 && entry.unc_size == 0)) continue;
    LogError("unzipItem Error,%s,%d.", WideToUtf8(entry.name).c_str(), static_cast<int>(result));
    return false;
  }
  return true;
}

bool CArchiveOps::DoUnZipFileSetupData(const std::wstring& zipPath, const std::wstring& savePath,
                                       UnzipProgressCallback progressCallback, void* progressContext) {
  if (zipPath.empty() || savePath.empty()) return false;
  int count = 0;
  ScopedZip zip = OpenForUnzip(zipPath, savePath, kSetupDataTexts, count);
  if (!zip) return false;
  return UnzipSetupData(zip.get(), count, savePath, progressCallback, progressContext);
}

bool CArchiveOps::DoUnZipHeldSetupData(HANDLE package, const std::wstring& savePath,
                                       UnzipProgressCallback progressCallback, void* progressContext) {
  if (savePath.empty()) return false;
  int count = 0;
  ScopedZip zip = ReadyForUnzip(ScopedZip(OpenZipFile(package)), savePath, kSetupDataTexts, count);
  if (!zip) return false;
  return UnzipSetupData(zip.get(), count, savePath, progressCallback, progressContext);
}

bool CArchiveOps::DoDelHeldSetupData(HANDLE package) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (SetFileInformationByHandle(package, FileDispositionInfo, &disposition, sizeof disposition)) return true;
  LogError("CPubInst DoDelHeldSetupData the package cannot be deleted: %s", SystemErrorText(GetLastError()).c_str());
  return false;
}
