// CPubInst: the machine operations the task dispatcher calls, gathered from their areas.
#pragma once

#include "engine/archive_ops.h"
#include "engine/dispatcher.h"
#include "engine/disk_space.h"
#include "engine/file_ops.h"
#include "engine/ini_ops.h"
#include "engine/package_config.h"
#include "engine/install_operations.h"
#include "engine/installed_version.h"
#include "engine/process_ops.h"
#include "engine/pub_fun_ext.h"
#include "engine/registry_ops.h"
#include "engine/robot_packages.h"
#include "engine/service_ops.h"
#include "engine/shortcut_ops.h"
#include "telemetry/channel.h"

// Every operation is a static member of its area's class; CPubInst::DoKillEXE and the others name
// them as the product's logs and task engine do.
class CPubInst : public CServiceOps,
                 public CArchiveOps,
                 public CDiskSpaceOps,
                 public CPackageConfigOps,
                 public CRobotPackageOps,
                 public CProcessOps,
                 public CFileOps,
                 public CShortcutOps,
                 public CRegistryOps,
                 public CIniOps,
                 public CInstalledVersion,
                 public CChannelInfo {
 public:
  // Runs one task list against installPath (no trailing backslash) with the components chosen in
  // the wizard and writes the result document ({"index":i,"ret":0|1}) to resultJson; see
  // RunTaskList. progressCallback (with progressContext) hears the list's progress; package is the
  // data package the install holds, which a "sysinstall" entry unpacks and deletes (null: none).
  static void DealwithTask(const std::wstring& installPath, TaskProgressCallback progressCallback,
                           std::string& resultJson, const Json::Value& tasks, void* progressContext,
                           HeldPackage* package = nullptr);
};

// The components chosen in the wizard (or by the command line) now.
ComponentFlags ChosenComponents();

// The machine operations of CPubInst behind the dispatcher's and the install's interface.
class CPubInstOperations : public IInstallOperations {
 public:
  bool DoClearInstPath(const std::wstring& folder) override;
  bool DoDeleteTree(const std::wstring& folder) override;
  bool DoDeleteFile(const std::wstring& path) override;
  void DoWriteUiLanguage(const std::wstring& iniPath) override;
  bool SetPackageConfig(const std::wstring& installPath) override;
  void RegisterProductClasses(const std::wstring& installPath) override;
  bool DoStopSevice(const std::wstring& name) override;
  bool DoStartSevice(const std::wstring& name) override;
  bool DoUninstService(const std::wstring& name) override;
  bool DoInstService(const std::wstring& imagePath, const std::wstring& name) override;
  bool InstallDriverService(const std::wstring& driverPath, const std::wstring& name) override;
  bool DoKillEXE(const std::wstring& imageName) override;
  bool DoRunExe(const std::wstring& program, const std::wstring& arguments) override;
  bool DoRegSvr(const std::wstring& dllPath) override;
  bool DoUnRegSvr(const std::wstring& dllPath) override;
  bool DoDelFile(const std::wstring& path) override;
  bool DoDelPath(const std::wstring& folder) override;
  bool DoDeletePythonPath(const std::wstring& folder) override;
  bool DoCreatePath(const std::wstring& folder) override;
  bool DoFileCopy(const std::wstring& src, const std::wstring& dst) override;
  bool DoFileRename(const std::wstring& path, const std::wstring& newPath) override;
  bool DoFileExist(const std::wstring& path) override;
  bool DoPathExist(const std::wstring& folder) override;
  bool DoAddReg(const std::wstring& keyPath, const std::wstring& valueName, const std::wstring& data) override;
  bool DoDelRegKey(bool classesRoot, const std::wstring& keyPath) override;
  void DoAddAutoStart(const std::wstring& valueName, const std::wstring& programPath) override;
  void DoDelAutoStart(const std::wstring& valueName) override;
  bool DoAddShortCut(const std::wstring& target, const std::wstring& linkPath, bool runAsAdmin) override;
  bool DoDelShortCut(const std::wstring& name) override;
  std::wstring GetDesktopLinkPath(const std::wstring& linkName) override;
  std::wstring GetStartMenuFolder() override;
  bool DoUnZipFileSetupData(const HeldPackage& package, const std::wstring& savePath,
                            TaskProgressCallback progressCallback, void* progressContext) override;
  bool DoDelHeldPackage(HeldPackage& package) override;
  bool DoUnZip7z(const std::wstring& zipPath, const std::wstring& savePath) override;
  bool DoWriteConfig(const std::wstring& iniPath, const std::wstring& section, const std::wstring& key,
                     const std::wstring& value) override;
  bool DoDelConfigGroup(const std::wstring& iniPath, const std::wstring& section) override;
  void ReportInstallEvent(int type, const std::string& setupType, const std::string& message) override;
  void SaveChannelNo(const std::wstring& installPath) override;
  bool Is64BitWindows() override;
  std::wstring InstallerFolder() override;
};
