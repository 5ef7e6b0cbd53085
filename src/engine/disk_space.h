// The machine's fixed drives with their space, and the space an install of the release needs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The space an install needs when the task file does not say: 2 GiB.
inline constexpr uint64_t kDefaultInstallMiniSize = 2147483648ull;

// One fixed drive: its root ("C:\") and, when the space query succeeded, its sizes in bytes.
struct FixedDrive {
  std::wstring root;
  std::optional<uint64_t> totalBytes;
  std::optional<uint64_t> freeBytes;
};

// The disk list JSON text: a compact array with one object per drive, in the given order, holding
// "free_size", "name" and "total_size" as decimal texts ("name" alone for a drive without sizes).
std::string DiskListJson(const std::vector<FixedDrive>& drives);

// The space in bytes that the task file text asks for: its "info" object's "mini_size" string, a
// count of mebibytes (an empty or non-numeric text counts 0), else kDefaultInstallMiniSize.
// Nothing when the text is not a JSON document.
std::optional<uint64_t> MiniSizeOfTaskFile(const std::string& taskFileText);

// The disk list of this machine's fixed drives (removable, network, optical and RAM drives left
// out); "[]" and a line end when none qualifies; "" when the drive list cannot be read.
std::string GetFixedDiskList();

// The space queries of the install (gathered into CPubInst).
class CDiskSpaceOps {
 public:
  // The space the release of the downloaded task file (UTF-8 path) needs, in bytes. Any problem
  // (missing, empty or malformed file) gives the 2 GiB default with its ERROR line.
  static uint64_t GetInstallMiniSize(const std::string& taskFilePath);
  // The same from a task file's bytes (those the check verified): the copy in the temporary folder
  // may have been replaced since. Malformed bytes give the 2 GiB default with its ERROR line.
  static uint64_t GetInstallMiniSizeOf(const std::string& taskFileText);
};
