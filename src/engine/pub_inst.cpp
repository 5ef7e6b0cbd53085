// CPubInst's task list runs, and its operations behind the dispatcher's interface.
#include "engine/pub_inst.h"

#include "engine/install_journal.h"
#include "engine/product_classes.h"
#include "telemetry/install_event.h"
#include "util/component_selection.h"
#include "util/file_utils.h"
#include "util/system_info.h"

void CPubInst::DealwithTask(const std::wstring& installPath, TaskProgressCallback progressCallback,
                            std::string& resultJson, const Json::Value& tasks, void* progressContext,
                            HeldPackage* package) {
  CPubInstOperations operations;
  resultJson =
      RunTaskList(operations, installPath, tasks, ChosenComponents(), progressCallback, progressContext, package);
}

ComponentFlags ChosenComponents() {
  return {IsComponentSelected("studio"), IsComponentSelected("assist"), IsComponentSelected("unattend")};
}

bool CPubInstOperations::DoStopSevice(const std::wstring& name) { return CPubInst::DoStopSevice(name); }
bool CPubInstOperations::DoStartSevice(const std::wstring& name) { return CPubInst::DoStartSevice(name); }
bool CPubInstOperations::DoUninstService(const std::wstring& name) { return CPubInst::DoUninstService(name); }
bool CPubInstOperations::DoInstService(const std::wstring& imagePath, const std::wstring& name) {
  return CPubInst::DoInstService(imagePath, name);
}
bool CPubInstOperations::InstallDriverService(const std::wstring& driverPath, const std::wstring& name) {
  return CPubInst::InstallDriverService(driverPath, name);
}
bool CPubInstOperations::DoKillEXE(const std::wstring& imageName) { return CPubInst::DoKillEXE(imageName); }
bool CPubInstOperations::DoRunExe(const std::wstring& program, const std::wstring& arguments) {
  return CPubInst::DoRunExe(program, arguments);
}
bool CPubInstOperations::DoClearInstPath(const std::wstring& folder) { return CPubInst::DoClearInstPath(folder); }
bool CPubInstOperations::DoDeleteTree(const std::wstring& folder) {
  return JournalMoveAside(folder) || DeleteDirectoryTreeW(folder);
}
bool CPubInstOperations::DoDeleteFile(const std::wstring& path) {
  return JournalMoveAside(path) || ::DeleteFileW(path.c_str()) != FALSE;
}
void CPubInstOperations::DoWriteUiLanguage(const std::wstring& iniPath) { CPubInst::DoWriteUiLanguage(iniPath); }
bool CPubInstOperations::SetPackageConfig(const std::wstring& installPath) {
  return CPubInst::SetPackageConfig(installPath);
}
void CPubInstOperations::RegisterProductClasses(const std::wstring& installPath) {
  ::RegisterProductClasses(installPath);
}
bool CPubInstOperations::DoRegSvr(const std::wstring& dllPath) { return CPubInst::DoRegSvr(dllPath); }
bool CPubInstOperations::DoUnRegSvr(const std::wstring& dllPath) { return CPubInst::DoUnRegSvr(dllPath); }
bool CPubInstOperations::DoDelFile(const std::wstring& path) { return CPubInst::DoDelFile(path); }
bool CPubInstOperations::DoDelPath(const std::wstring& folder) { return CPubInst::DoDelPath(folder); }
bool CPubInstOperations::DoDeletePythonPath(const std::wstring& folder) { return CPubInst::DoDeletePythonPath(folder); }
bool CPubInstOperations::DoCreatePath(const std::wstring& folder) { return CPubInst::DoCreatePath(folder); }
bool CPubInstOperations::DoFileCopy(const std::wstring& src, const std::wstring& dst) {
  return CPubInst::DoFileCopy(src, dst);
}
bool CPubInstOperations::DoFileRename(const std::wstring& path, const std::wstring& newPath) {
  return CPubInst::DoFileRename(path, newPath);
}
bool CPubInstOperations::DoFileExist(const std::wstring& path) { return CPubInst::DoFileExist(path); }
bool CPubInstOperations::DoPathExist(const std::wstring& folder) { return CPubInst::DoPathExist(folder); }
bool CPubInstOperations::DoAddReg(const std::wstring& keyPath, const std::wstring& valueName,
                                  const std::wstring& data) {
  return CPubInst::DoAddReg(keyPath, valueName, data);
}
bool CPubInstOperations::DoDelRegKey(bool classesRoot, const std::wstring& keyPath) {
  return CPubInst::DoDelRegKey(classesRoot ? HKEY_CLASSES_ROOT : HKEY_LOCAL_MACHINE, keyPath, L"", true);
}
void CPubInstOperations::DoAddAutoStart(const std::wstring& valueName, const std::wstring& programPath) {
  CPubInst::DoAddAutoStart(valueName, programPath);
}
void CPubInstOperations::DoDelAutoStart(const std::wstring& valueName) { CPubInst::DoDelAutoStart(valueName); }
bool CPubInstOperations::DoAddShortCut(const std::wstring& target, const std::wstring& linkPath, bool runAsAdmin) {
  return CPubInst::DoAddShortCut(target, linkPath, runAsAdmin);
}
bool CPubInstOperations::DoDelShortCut(const std::wstring& name) { return CPubInst::DoDelShortCut(name); }
std::wstring CPubInstOperations::GetDesktopLinkPath(const std::wstring& linkName) {
  return CPubInst::GetDesktopLinkPath(linkName);
}
std::wstring CPubInstOperations::GetStartMenuFolder() { return CPubInst::GetStartMenuFolder(); }
bool CPubInstOperations::DoUnZipFileSetupData(const HeldPackage& package, const std::wstring& savePath,
                                              TaskProgressCallback progressCallback, void* progressContext) {
  return CPubInst::DoUnZipHeldSetupData(package.handle.get(), savePath, progressCallback, progressContext);
}
bool CPubInstOperations::DoDelHeldPackage(HeldPackage& package) {
  const bool deleted = package.handle && CPubInst::DoDelHeldSetupData(package.handle.get());
  package.handle.reset();
  return deleted;
}
bool CPubInstOperations::DoUnZip7z(const std::wstring& zipPath, const std::wstring& savePath) {
  return CPubFunExt::DoUnZip7z(zipPath, savePath);
}
bool CPubInstOperations::DoWriteConfig(const std::wstring& iniPath, const std::wstring& section,
                                       const std::wstring& key, const std::wstring& value) {
  return CPubInst::DoWriteConfig(iniPath, section, key, value);
}
bool CPubInstOperations::DoDelConfigGroup(const std::wstring& iniPath, const std::wstring& section) {
  return CPubInst::DoDelConfigGroup(iniPath, section);
}
void CPubInstOperations::ReportInstallEvent(int type, const std::string& setupType, const std::string& message) {
  ::ReportInstallEvent(type, setupType, message);
}
void CPubInstOperations::SaveChannelNo(const std::wstring& installPath) { ::SaveChannelNo(installPath); }
bool CPubInstOperations::Is64BitWindows() { return ::Is64BitWindows(); }
std::wstring CPubInstOperations::InstallerFolder() { return GetModuleFolderW(); }
