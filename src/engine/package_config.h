// The product's channel file and package configuration in the install folder, and the default
// install folder on a drive.
#pragma once

#include <string>

// The channel report sent after the channel file is written: compact JSON with "GetChannelNo"
// (the channel number), "ReadChannelNo" (the value read back) and "bRet" (whether the write worked).
std::string ChannelReportJson(bool written, const std::string& channelNo, const std::string& readBack);

// The package configuration to write over existingText: its object with "channelno" and "appno"
// set and every other member kept, or, when existingText is not a JSON object, a new object of
// "appno", "channelno" and "doc_version" "1.0.0.0". Compact JSON.
std::string MergedPackageConfig(const std::string& existingText, const std::string& channelNo,
                                const std::string& appNo);

// The default install folder on a drive root with its backslash: root + "Program Files (x86)\QOR".
std::wstring GetDefaultInstallPath(const std::wstring& driveRoot);

// Writes the channel number into installPath\Config\RPACodeInfo.ini (the folder created when
// missing; one retry of a failed write) and reports the outcome as event 26 with the channel
// report. Always 1.
int SaveChannelNo(const std::wstring& installPath);

// The package configuration of the install (gathered into CPubInst).
class CPackageConfigOps {
 public:
  // Writes installPath\Config\promotion_package_config.json (MergedPackageConfig) from the channel
  // number and the "appno" of promotion_package_config.json beside the running program. False,
  // with a WARN line and the target untouched, when that source is missing, empty or not a JSON
  // object; false when the target cannot be written. The target is replaced whole: a write that
  // fails (a full disk, a target held open) leaves its old content as it was.
  static bool SetPackageConfig(const std::wstring& installPath);
};
