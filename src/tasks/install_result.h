// The install workflow's numbered failure table, its error document, and the result values the
// workers post to the window.
#pragma once

#include <cstdint>
#include <string>

// Failure numbers of the error document. Stable numbers: append only.
enum InstallErrorCode : int32_t {
  Install_ErrorCode_None = 0,
  Install_ErrorCode_MakeDir = 1,
  Install_ErrorCode_ReadResource = 2,
  Install_ErrorCode_ReleaseResource = 3,
  Install_ErrorCode_Invalid_Config = 4,
  Install_ErrorCode_Unzip = 5,
  Install_ErrorCode_ReadFile = 6,
  Install_ErrorCode_Download = 7,
  Install_ErrorCode_InitTask = 8,
  Install_ErrorCode_InstallTask = 9,
  Install_ErrorCode_EndTask = 10,
  Install_ErrorCode_UninstallTask = 11,
};
inline constexpr int kInstallErrorCodeCount = 12;

// Between a task's last progress and its result, so the window shows the full bar before it moves on.
inline constexpr unsigned long kResultDelayMs = 100;

// Install results posted with notice kind 11.
inline constexpr int INSTALL_RESULT_SUCCESS = 1;
inline constexpr int INSTALL_RESULT_FAILED = 0;
inline constexpr int INSTALL_RESULT_DOWNLOAD_FAILED = -1;

// Environment-check results posted with notice kind 13.
inline constexpr int CHECK_RESULT_CAN_INSTALL = 1001;
inline constexpr int CHECK_RESULT_TASK_FAILED = 1002;
inline constexpr int CHECK_RESULT_VERSION_FAILED = 1003;
inline constexpr int CHECK_RESULT_INSTALLED = 1004;
inline constexpr int CHECK_RESULT_UPGRADE = 1006;

// The key ("Install_ErrorCode_...") of a failure number; the "None" key for any number outside 1..11.
const char* InstallErrorKey(int32_t code);
// The UTF-8 description of a failure number; the unknown-error text outside 1..11.
std::string InstallErrorDescription(int32_t code);

// The error document of a failure: every member of the base document (a JSON object text, or
// empty) but "ret", then "code" (code as given), "code_desc", "desc" and "msg" (message as given).
// Compact JSON with a line end.
std::string MakeInstallErrorJson(int32_t code, const std::string& message, const std::string& base);
