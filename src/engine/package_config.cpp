// The product's channel file and package configuration in the install folder.
#include "engine/package_config.h"

#include <windows.h>

#include <string>

#include <json/value.h>

#include "engine/product_paths.h"
#include "log/log.h"
#include "telemetry/channel.h"
#include "telemetry/install_event.h"
#include "util/file_utils.h"
#include "util/ini_utils.h"
#include "util/json_utils.h"
#include "util/no_follow.h"
#include "util/scoped_handle.h"
#include "util/string_utils.h"

namespace {

constexpr wchar_t kConfigFolder[] = L"\\Config";
constexpr wchar_t kChannelFile[] = L"\\Config\\RPACodeInfo.ini";
constexpr wchar_t kChannelSection[] = L"User_INFO";
constexpr wchar_t kChannelKey[] = L"channel_no";
constexpr char kPackageConfigVersion[] = "1.0.0.0";
constexpr wchar_t kDefaultInstallFolder[] = L"Program Files (x86)\\QOR";
constexpr char kChannelEventSetupType[] = "Gen";
// The package configuration is written under its own name followed by this first.
constexpr wchar_t kTemporarySuffix[] = L".tmp";
// New names tried for it before the write is given up (each is taken only when no entry has it).
constexpr int kTemporaryNameAttempts = 8;

// Creates the file empty when it is missing, with the Config folder it lives in.
void EnsureFile(const std::wstring& installPath, const std::wstring& file) {
  if (FileExistsW(file)) return;
  CreateDirectoryTree((installPath + kConfigFolder).c_str());
  ScopedKernelHandle created(
      CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Replaces the file's content with text. The text goes to a new file beside it first, which then
// takes the file's place: a write that fails (a full disk) leaves the old content whole instead of
// an empty file. The folder is one the machine's users may write, so the new file gets a name no
// one can have chosen before and is made new, never opened through a name planted there. False,
// with the file untouched and no temporary file left, when either step fails.
bool ReplaceFileContent(const std::wstring& file, const std::string& text) {
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    const std::wstring temporary = file + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                   std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(attempt) +
                                   kTemporarySuffix;
    NoFollowHandle created = OpenRegularFileNoFollow(temporary, GENERIC_WRITE, 0, CREATE_NEW);
    if (!created.valid()) {
      if (created.refusal == NoFollowRefusal::kOpenFailed && created.error == ERROR_FILE_EXISTS) continue;
      return false;
    }
    DWORD written = 0;
    const bool whole =
        WriteFile(created.handle.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size();
    created.handle.reset();
    if (whole && MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    DeleteFileW(temporary.c_str());
    return false;
  }
  return false;
}

}  // namespace

std::string ChannelReportJson(bool written, const std::string& channelNo, const std::string& readBack) {
  Json::Value report(Json::objectValue);
  report["bRet"] = written;
  report["GetChannelNo"] = channelNo;
  report["ReadChannelNo"] = readBack;
  return WriteJsonCompact(report);
}

std::string MergedPackageConfig(const std::string& existingText, const std::string& channelNo,
                                const std::string& appNo) {
  std::optional<Json::Value> config = TryParseJson(existingText);
  if (!config || !config->isObject()) {
    config = Json::Value(Json::objectValue);
    (*config)["doc_version"] = kPackageConfigVersion;
  }
  (*config)["channelno"] = channelNo;
  (*config)["appno"] = appNo;
  return WriteJsonCompact(*config);
}

std::wstring GetDefaultInstallPath(const std::wstring& driveRoot) { return driveRoot + kDefaultInstallFolder; }

int SaveChannelNo(const std::wstring& installPath) {
  const std::wstring channelNo = Utf8ToWide(CChannelInfo::GetChannelNo());
  const std::wstring file = installPath + kChannelFile;
  EnsureFile(installPath, file);
  bool written = WriteIniString(kChannelSection, kChannelKey, channelNo, file);
  if (!written) written = WriteIniString(kChannelSection, kChannelKey, channelNo, file);
  const std::string report = ChannelReportJson(written, CChannelInfo::GetChannelNo(),
                                               WideToUtf8(ReadIniString(file, kChannelSection, kChannelKey)));
  ReportInstallEvent(Ins_SetUserCodeID, kChannelEventSetupType, report);
  return 1;
}

bool CPackageConfigOps::SetPackageConfig(const std::wstring& installPath) {
  const std::string channelNo = CChannelInfo::GetChannelNo();
  const std::wstring source = GetModuleFolderW() + kPromotionFile;
  const std::string sourceUtf8 = WideToUtf8(source);
  if (!FileExistsW(source)) {
    LogWarn("CPubInst::SetPackageConfig:path %s not exsit.", sourceUtf8.c_str());
    return false;
  }
  std::string sourceText;
  if (ReadWholeFile(source, sourceText) == 0) {
    LogWarn("CPubInst::SetPackageConfig:GetLocalFile file %s size zero.", sourceUtf8.c_str());
    return false;
  }
  const std::optional<Json::Value> promotion = TryParseJson(sourceText);
  if (!promotion || !promotion->isObject()) {
    LogWarn("CPubInst::SetPackageConfig:GetLocalFile file %s json parse failure.", sourceUtf8.c_str());
    return false;
  }
  const std::string appNoText = JsonMemberText(*promotion, "appno");

  const std::wstring target = installPath + kConfigFolder + L"\\" + kPromotionFile;
  EnsureFile(installPath, target);
  std::string targetText;
  ReadWholeFile(target, targetText);
  return ReplaceFileContent(target, MergedPackageConfig(targetText, channelNo, appNoText));
}
