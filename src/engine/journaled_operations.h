// The install's operations with their undo: each records in the install's journal how to put back
// what it is about to change, then acts through the operations it stands in front of.
#pragma once

#include <string>

#include "engine/install_journal.h"
#include "engine/install_operations.h"

// Every operation that changes the machine writes its journal record first and does not act when
// the record cannot be written (it then fails, and so does the install). The file deletions of
// the operations below go into the journal's backup while the thread's journal is set
// (ScopedThreadJournal), which this class does around every call.
class JournaledOperations : public IInstallOperations {
 public:
  JournaledOperations(IInstallOperations& operations, InstallJournal& journal)
      : m_ops(operations), m_journal(journal) {}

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
  bool DoFileExist(const std::wstring& path) override { return m_ops.DoFileExist(path); }
  bool DoPathExist(const std::wstring& folder) override { return m_ops.DoPathExist(folder); }
  bool DoAddReg(const std::wstring& keyPath, const std::wstring& valueName, const std::wstring& data) override;
  bool DoDelRegKey(bool classesRoot, const std::wstring& keyPath) override;
  void DoAddAutoStart(const std::wstring& valueName, const std::wstring& programPath) override;
  void DoDelAutoStart(const std::wstring& valueName) override;
  bool DoAddShortCut(const std::wstring& target, const std::wstring& linkPath, bool runAsAdmin) override;
  bool DoDelShortCut(const std::wstring& name) override;
  std::wstring GetDesktopLinkPath(const std::wstring& linkName) override { return m_ops.GetDesktopLinkPath(linkName); }
  std::wstring GetStartMenuFolder() override;
  bool DoUnZipFileSetupData(const HeldPackage& package, const std::wstring& savePath,
                            TaskProgressCallback progressCallback, void* progressContext) override;
  bool DoDelHeldPackage(HeldPackage& package) override { return m_ops.DoDelHeldPackage(package); }
  bool DoUnZip7z(const std::wstring& zipPath, const std::wstring& savePath) override;
  bool DoWriteConfig(const std::wstring& iniPath, const std::wstring& section, const std::wstring& key,
                     const std::wstring& value) override;
  bool DoDelConfigGroup(const std::wstring& iniPath, const std::wstring& section) override;
  void ReportInstallEvent(int type, const std::string& setupType, const std::string& message) override {
    m_ops.ReportInstallEvent(type, setupType, message);
  }
  void SaveChannelNo(const std::wstring& installPath) override;
  bool Is64BitWindows() override { return m_ops.Is64BitWindows(); }
  std::wstring InstallerFolder() override { return m_ops.InstallerFolder(); }
  void OnEntry(int index, const std::string& type, const std::string& name, const char* skipReason) override {
    m_ops.OnEntry(index, type, name, skipReason);
  }

  bool DoClearInstPath(const std::wstring& folder) override;
  bool DoDeleteTree(const std::wstring& folder) override;
  bool DoDeleteFile(const std::wstring& path) override;
  void DoWriteUiLanguage(const std::wstring& iniPath) override;
  bool SetPackageConfig(const std::wstring& installPath) override;
  void RegisterProductClasses(const std::wstring& installPath) override;

 private:
  // The service's state, saved; false when it cannot be read or written down.
  bool SaveService(const std::wstring& name);
  bool SaveRegistryTree(HKEY root, const std::wstring& path, REGSAM view);
  bool SaveRegistryValue(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& valueName);
  bool SaveFile(const std::wstring& path);
  bool RecordMade(const std::wstring& path);
  bool RecordPath(const char* kind, const std::wstring& path);
  bool RecordNotUndoable(const std::string& what);
  // Whether the journal still holds every step: an operation that acted while it could not be
  // written fails.
  bool Kept(bool result) const { return result && !m_journal.broken(); }

  IInstallOperations& m_ops;
  InstallJournal& m_journal;
};
