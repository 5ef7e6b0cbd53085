// The robot packages a distributor ships beside the installer, unpacked into the install folder.
#include "engine/robot_packages.h"

#include <json/value.h>

#include "engine/archive_ops.h"
#include "log/log.h"
#include "util/file_utils.h"
#include "util/json_utils.h"
#include "util/path_rules.h"
#include "util/string_utils.h"

namespace {

constexpr wchar_t kRobotTaskFile[] = L"RPAInsTask.json";
constexpr wchar_t kRobotFolder[] = L"\\Python\\Lib\\zorvlib\\";
constexpr char kPackages[] = "RPAPackge";
constexpr char kPackageId[] = "PackgeID";
constexpr char kPackageName[] = "PackgeName";

}  // namespace

std::string RobotFolderName(const std::string& packageId) {
  if (!packageId.empty() && packageId[0] >= '0' && packageId[0] <= '9') return "R" + packageId;
  return packageId;
}

bool CRobotPackageOps::CopyRobot(const std::wstring& installPath) {
  const std::wstring listFile = GetModuleFolderW() + kRobotTaskFile;
  const std::string listUtf8 = WideToUtf8(listFile);
  if (!FileExistsW(listFile)) {
    LogWarn("CPubInst::CopyRobot:path %s not exsit.", listUtf8.c_str());
    return false;
  }
  std::string text;
  if (ReadWholeFile(listFile, text) == 0) {
    LogWarn("CPubInst::CopyRobot:GetLocalFile file %s size zero.", listUtf8.c_str());
    return false;
  }
  const std::optional<Json::Value> root = TryParseJson(text);
  if (!root || !root->isObject()) {
    LogWarn("CPubInst::CopyRobot:GetLocalFile file %s json parse failure.", listUtf8.c_str());
    return false;
  }
  const Json::Value& packages = (*root)[kPackages];
  if (!packages.isArray() || packages.empty()) {
    LogWarn("CPubInst::CopyRobot json_Record is empty.");
    return false;
  }
  for (const Json::Value& package : packages) {
    if (!package.isObject()) continue;
    const std::wstring folder = Utf8ToWide(RobotFolderName(JsonMemberText(package, kPackageId)));
    const std::wstring packageName = Utf8ToWide(JsonMemberText(package, kPackageName));
    const std::wstring archive = GetModuleFolderW() + packageName;
    const std::string archiveUtf8 = WideToUtf8(archive);
    LogNotice("Mini_Install::RPA-Path: %s", archiveUtf8.c_str());
    // The list lies beside the installer, where anyone can put a file: its names must not lead the
    // unpacking (run with administrator rights) out of the product's robot folder.
    if (!IsPlainFileName(folder) || !IsPlainFileName(packageName)) {
      LogWarn("CPubInst::CopyRobot package refused, its id or file name is a path:%s", archiveUtf8.c_str());
      continue;
    }
    if (!FileExistsW(archive)) {
      LogNotice("CopyRobot pkgfile not exsit,%s.", archiveUtf8.c_str());
      continue;
    }
    const std::wstring target = installPath + kRobotFolder + folder;
    const bool unpacked = CArchiveOps::DoUnZip(archive, target);
    LogNotice("Mini_Install::CopyRobot install RPA-Path: %s ,Robot: %s.result:%d", archiveUtf8.c_str(),
              WideToUtf8(target).c_str(), unpacked ? 1 : 0);
  }
  return true;
}
