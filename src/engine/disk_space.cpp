// The machine's fixed drives with their space, and the space an install of the release needs.
#include "engine/disk_space.h"

#include <windows.h>

#include <json/value.h>

#include "log/log.h"
#include "util/file_utils.h"
#include "util/json_utils.h"
#include "util/string_utils.h"

namespace {

// The drive strings fit in this many characters ("C:\" and a zero for each of 26 drives and more).
constexpr DWORD kDriveStringsChars = MAX_PATH;
// Shifting left by 20 multiplies by 1,048,576, so a "mini_size" of "2048" becomes 2147483648
// bytes, the same as the default.
constexpr int kMebibyteShift = 20;

constexpr char kMiniSizeFailure[] = "CPubInst::GetInstallMiniSize %s";

}  // namespace

std::string DiskListJson(const std::vector<FixedDrive>& drives) {
  Json::Value list(Json::arrayValue);
  for (const FixedDrive& drive : drives) {
    Json::Value element(Json::objectValue);
    element["name"] = WideToUtf8(drive.root);
    // Sizes are written as a pair or not at all, so a drive whose query failed still appears, with
    // its name alone.
    if (drive.totalBytes && drive.freeBytes) {
      element["total_size"] = FormatInt64(static_cast<int64_t>(*drive.totalBytes));
      element["free_size"] = FormatInt64(static_cast<int64_t>(*drive.freeBytes));
    }
    list.append(element);
  }
  return WriteJsonCompact(list);
}

std::optional<uint64_t> MiniSizeOfTaskFile(const std::string& taskFileText) {
  const std::optional<Json::Value> root = TryParseJson(taskFileText);
  // Only text that does not parse gives nothing. Valid JSON without a usable "mini_size" takes the
  // default here, so the callers log no error for it.
  if (!root) return std::nullopt;
  if (!root->isObject()) return kDefaultInstallMiniSize;
  const Json::Value& info = (*root)["info"];
  if (!info.isObject() || !info["mini_size"].isString()) return kDefaultInstallMiniSize;
  // "%I64d" reading: leading digits only, a text without them is 0.
  // A negative count is as meaningless as a non-numeric one.
  const int64_t mebibytes = ParseInt64(info["mini_size"].asCString());
  // The clamp comes before the shift, so "-5" gives 0 and "3072" gives 3221225472.
  return static_cast<uint64_t>(mebibytes > 0 ? mebibytes : 0) << kMebibyteShift;
}

std::string GetFixedDiskList() {
  wchar_t roots[kDriveStringsChars + 1] = {};
  const DWORD length = GetLogicalDriveStringsW(kDriveStringsChars, roots);
  // The call returns 0 on failure and the length it needs when the buffer is too small; in both
  // cases roots holds no usable list.
  if (length == 0 || length > kDriveStringsChars) return {};
  std::vector<FixedDrive> drives;
  // The roots lie end to end, each with its own zero, and an empty string ends them. For "C:\" the
  // step is 3 + 1 characters.
  for (const wchar_t* root = roots; *root != L'\0'; root += wcslen(root) + 1) {
    if (GetDriveTypeW(root) != DRIVE_FIXED) continue;
    FixedDrive drive{root, std::nullopt, std::nullopt};
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    ULARGE_INTEGER free{};
    if (GetDiskFreeSpaceExW(root, &available, &total, &free)) {
      drive.totalBytes = total.QuadPart;
      // This is the free space of the whole drive; the share open to the calling user, which a
      // quota can lower, stays in available.
      drive.freeBytes = free.QuadPart;
    }
    drives.push_back(std::move(drive));
  }
  return DiskListJson(drives);
}

uint64_t CDiskSpaceOps::GetInstallMiniSizeOf(const std::string& taskFileText) {
  // The test is for presence, not for a nonzero value: a task file asking for "0" returns 0, not
  // the default.
  if (const std::optional<uint64_t> size = MiniSizeOfTaskFile(taskFileText)) return *size;
  LogError(kMiniSizeFailure, "CPubInst::GetInstallMiniSize parse json failure");
  return kDefaultInstallMiniSize;
}

uint64_t CDiskSpaceOps::GetInstallMiniSize(const std::string& taskFilePath) {
  const char* failure = nullptr;
  std::optional<uint64_t> size;
  if (!FileExistsUtf8(taskFilePath.c_str())) {
    LogError("CPubInst::GetInstallMiniSize task path not exsit,path:%s", taskFilePath.c_str());
    failure = "CPubInst::GetInstallMiniSize File not exist";
  } else {
    std::string text;
    if (ReadWholeFile(Utf8ToWide(taskFilePath), text) < 1) {
      // A result below 1 counts as a failure, so an empty file ends here and never reaches the
      // parser.
      failure = "CPubInst::GetInstallMiniSize open file failure";
    } else if (!(size = MiniSizeOfTaskFile(text))) {
      // The condition above also stores the size, so failure stays null only when size holds a
      // value; the dereference at the end relies on that.
      failure = "CPubInst::GetInstallMiniSize parse json failure";
    }
  }
  if (failure != nullptr) {
    LogError(kMiniSizeFailure, failure);
    return kDefaultInstallMiniSize;
  }
  return *size;
}
