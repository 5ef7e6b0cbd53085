// Install operations that break at a chosen step: every operation that changes the machine is
// counted, and from the chosen one on none acts and each fails, as on a machine whose disk, service
// manager or registry gave out at that step. With no step chosen it only counts and names them.
#pragma once

#include <climits>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/install_operations.h"

class FailingOperations : public IInstallOperations {
 public:
  FailingOperations(IInstallOperations& operations, int failFrom, std::vector<std::string>* names = nullptr)
      : m_ops(operations), m_failFrom(failFrom), m_names(names) {}

  bool DoStopSevice(const std::wstring& n) override { return Step("DoStopSevice") && m_ops.DoStopSevice(n); }
  bool DoStartSevice(const std::wstring& n) override { return Step("DoStartSevice") && m_ops.DoStartSevice(n); }
  bool DoUninstService(const std::wstring& n) override { return Step("DoUninstService") && m_ops.DoUninstService(n); }
  bool DoInstService(const std::wstring& p, const std::wstring& n) override {
    return Step("DoInstService") && m_ops.DoInstService(p, n);
  }
  bool InstallDriverService(const std::wstring& p, const std::wstring& n) override {
    return Step("InstallDriverService") && m_ops.InstallDriverService(p, n);
  }
  bool DoKillEXE(const std::wstring& n) override { return Step("DoKillEXE") && m_ops.DoKillEXE(n); }
  bool DoRunExe(const std::wstring& p, const std::wstring& a) override {
    return Step("DoRunExe") && m_ops.DoRunExe(p, a);
  }
  bool DoRegSvr(const std::wstring& p) override { return Step("DoRegSvr") && m_ops.DoRegSvr(p); }
  bool DoUnRegSvr(const std::wstring& p) override { return Step("DoUnRegSvr") && m_ops.DoUnRegSvr(p); }
  bool DoDelFile(const std::wstring& p) override { return Step("DoDelFile") && m_ops.DoDelFile(p); }
  bool DoDelPath(const std::wstring& p) override { return Step("DoDelPath") && m_ops.DoDelPath(p); }
  bool DoDeletePythonPath(const std::wstring& p) override {
    return Step("DoDeletePythonPath") && m_ops.DoDeletePythonPath(p);
  }
  bool DoCreatePath(const std::wstring& p) override { return Step("DoCreatePath") && m_ops.DoCreatePath(p); }
  bool DoFileCopy(const std::wstring& s, const std::wstring& d) override {
    return Step("DoFileCopy") && m_ops.DoFileCopy(s, d);
  }
  bool DoFileRename(const std::wstring& p, const std::wstring& n) override {
    return Step("DoFileRename") && m_ops.DoFileRename(p, n);
  }
  bool DoFileExist(const std::wstring& p) override { return m_ops.DoFileExist(p); }
  bool DoPathExist(const std::wstring& p) override { return m_ops.DoPathExist(p); }
  bool DoAddReg(const std::wstring& k, const std::wstring& n, const std::wstring& d) override {
    return Step("DoAddReg") && m_ops.DoAddReg(k, n, d);
  }
  bool DoDelRegKey(bool classesRoot, const std::wstring& k) override {
    return Step("DoDelRegKey") && m_ops.DoDelRegKey(classesRoot, k);
  }
  void DoAddAutoStart(const std::wstring& n, const std::wstring& p) override {
    if (Step("DoAddAutoStart")) m_ops.DoAddAutoStart(n, p);
  }
  void DoDelAutoStart(const std::wstring& n) override {
    if (Step("DoDelAutoStart")) m_ops.DoDelAutoStart(n);
  }
  bool DoAddShortCut(const std::wstring& t, const std::wstring& l, bool admin) override {
    return Step("DoAddShortCut") && m_ops.DoAddShortCut(t, l, admin);
  }
  bool DoDelShortCut(const std::wstring& n) override { return Step("DoDelShortCut") && m_ops.DoDelShortCut(n); }
  std::wstring GetDesktopLinkPath(const std::wstring& n) override { return m_ops.GetDesktopLinkPath(n); }
  std::wstring GetStartMenuFolder() override { return m_ops.GetStartMenuFolder(); }
  bool DoUnZipFileSetupData(const HeldPackage& package, const std::wstring& savePath, TaskProgressCallback callback,
                            void* context) override {
    return Step("DoUnZipFileSetupData") && m_ops.DoUnZipFileSetupData(package, savePath, callback, context);
  }
  bool DoDelHeldPackage(HeldPackage& package) override { return m_ops.DoDelHeldPackage(package); }
  bool DoUnZip7z(const std::wstring& z, const std::wstring& s) override {
    return Step("DoUnZip7z") && m_ops.DoUnZip7z(z, s);
  }
  bool DoWriteConfig(const std::wstring& i, const std::wstring& s, const std::wstring& k,
                     const std::wstring& v) override {
    return Step("DoWriteConfig") && m_ops.DoWriteConfig(i, s, k, v);
  }
  bool DoDelConfigGroup(const std::wstring& i, const std::wstring& s) override {
    return Step("DoDelConfigGroup") && m_ops.DoDelConfigGroup(i, s);
  }
  void ReportInstallEvent(int type, const std::string& setupType, const std::string& message) override {
    m_ops.ReportInstallEvent(type, setupType, message);
  }
  void SaveChannelNo(const std::wstring& p) override {
    if (Step("SaveChannelNo")) m_ops.SaveChannelNo(p);
  }
  bool Is64BitWindows() override { return m_ops.Is64BitWindows(); }
  std::wstring InstallerFolder() override { return m_ops.InstallerFolder(); }
  void OnEntry(int index, const std::string& type, const std::string& name, const char* skip) override {
    m_ops.OnEntry(index, type, name, skip);
  }
  bool DoClearInstPath(const std::wstring& p) override { return Step("DoClearInstPath") && m_ops.DoClearInstPath(p); }
  bool DoDeleteTree(const std::wstring& p) override { return Step("DoDeleteTree") && m_ops.DoDeleteTree(p); }
  bool DoDeleteFile(const std::wstring& p) override { return Step("DoDeleteFile") && m_ops.DoDeleteFile(p); }
  void DoWriteUiLanguage(const std::wstring& p) override {
    if (Step("DoWriteUiLanguage")) m_ops.DoWriteUiLanguage(p);
  }
  bool SetPackageConfig(const std::wstring& p) override {
    return Step("SetPackageConfig") && m_ops.SetPackageConfig(p);
  }
  void RegisterProductClasses(const std::wstring& p) override {
    if (Step("RegisterProductClasses")) m_ops.RegisterProductClasses(p);
  }

  // How many operations that change the machine were asked for.
  int steps() const { return m_steps; }
  // Called once, when the first step that fails is asked for.
  void OnFirstFailure(std::function<void()> heard) { m_onFirstFailure = std::move(heard); }

 private:
  // Counts one step; whether it may act.
  bool Step(const char* name) {
    ++m_steps;
    if (m_names != nullptr) m_names->push_back(name);
    if (m_steps == m_failFrom && m_onFirstFailure) m_onFirstFailure();
    return m_steps < m_failFrom;
  }

  IInstallOperations& m_ops;
  int m_failFrom;
  std::vector<std::string>* m_names;
  int m_steps = 0;
  std::function<void()> m_onFirstFailure;
};
