// The install's operations with their undo written to the journal before they act.
#include "engine/journaled_operations.h"

#include <optional>

#include "engine/archive_ops.h"
#include "engine/registry_ops.h"
#include "engine/registry_snapshot.h"
#include "engine/service_snapshot.h"
#include "util/file_utils.h"
#include "util/string_utils.h"

namespace {

constexpr wchar_t kRunKeyPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
// The class keys RegisterProductClasses writes, below HKEY_CLASSES_ROOT.
const wchar_t* const kProductClassKeys[] = {L".pro", L"QOR.pro", L"KXRPAStudioLauncher", L"KXRPARobotLauncher"};
constexpr wchar_t kChannelFile[] = L"\\Config\\RPACodeInfo.ini";
constexpr wchar_t kPackageConfigFile[] = L"\\Config\\promotion_package_config.json";

// Runs an operation with the thread's journal set, so that its deletions go into the backup.
template <typename Operation>
auto WithThreadJournal(InstallJournal& journal, Operation operation) {
  const ScopedThreadJournal scope(&journal);
  return operation();
}

}  // namespace

bool JournaledOperations::RecordPath(const char* kind, const std::wstring& path) {
  Json::Value record(Json::objectValue);
  record["kind"] = kind;
  record["path"] = WideToUtf8(path);
  return m_journal.Record(record);
}

bool JournaledOperations::RecordNotUndoable(const std::string& what) {
  Json::Value record(Json::objectValue);
  record["kind"] = "not_undoable";
  record["what"] = what;
  return m_journal.Record(record);
}

bool JournaledOperations::RecordMade(const std::wstring& path) {
  const std::wstring missing = FirstMissingLevel(path);
  return missing.empty() || m_journal.RecordCreation(missing);
}

bool JournaledOperations::SaveFile(const std::wstring& path) {
  if (m_journal.broken()) return false;
  // A file about to be made in a folder that is missing makes that folder too.
  const std::wstring missing = FirstMissingLevel(path);
  if (!missing.empty()) return m_journal.RecordCreation(missing);
  return m_journal.SaveFileCopy(path);
}

bool JournaledOperations::SaveService(const std::wstring& name) {
  if (m_journal.broken()) return false;
  const std::optional<ServiceSnapshot> saved = TakeServiceSnapshot(name);
  if (!saved) return false;
  Json::Value record(Json::objectValue);
  record["kind"] = "service";
  record["state"] = ServiceSnapshotToJson(*saved);
  return m_journal.Record(record);
}

bool JournaledOperations::SaveRegistryTree(HKEY root, const std::wstring& path, REGSAM view) {
  if (m_journal.broken()) return false;
  const std::optional<SavedRegTree> saved = ::SaveRegistryTree(RegistryPlace{root, path, view});
  if (!saved) return false;
  Json::Value record(Json::objectValue);
  record["kind"] = "registry_tree";
  record["state"] = ToJson(*saved);
  return m_journal.Record(record);
}

bool JournaledOperations::SaveRegistryValue(HKEY root, const std::wstring& path, REGSAM view,
                                            const std::wstring& valueName) {
  if (m_journal.broken()) return false;
  const std::optional<SavedRegValueState> saved = ::SaveRegistryValue(RegistryPlace{root, path, view}, valueName);
  if (!saved) return false;
  Json::Value record(Json::objectValue);
  record["kind"] = "registry_value";
  record["state"] = ToJson(*saved);
  return m_journal.Record(record);
}

bool JournaledOperations::DoStopSevice(const std::wstring& name) {
  return SaveService(name) && Kept(m_ops.DoStopSevice(name));
}

bool JournaledOperations::DoStartSevice(const std::wstring& name) {
  return SaveService(name) && Kept(m_ops.DoStartSevice(name));
}

bool JournaledOperations::DoUninstService(const std::wstring& name) {
  return SaveService(name) && Kept(m_ops.DoUninstService(name));
}

bool JournaledOperations::DoInstService(const std::wstring& imagePath, const std::wstring& name) {
  return SaveService(name) && Kept(m_ops.DoInstService(imagePath, name));
}

bool JournaledOperations::InstallDriverService(const std::wstring& driverPath, const std::wstring& name) {
  return SaveService(name) && Kept(m_ops.InstallDriverService(driverPath, name));
}

bool JournaledOperations::DoKillEXE(const std::wstring& imageName) {
  return RecordNotUndoable("ended the programs " + WideToUtf8(imageName)) && m_ops.DoKillEXE(imageName);
}

bool JournaledOperations::DoRunExe(const std::wstring& program, const std::wstring& arguments) {
  return RecordNotUndoable("ran " + WideToUtf8(program) + WideToUtf8(arguments)) && m_ops.DoRunExe(program, arguments);
}

// A server whose file is missing is neither registered nor unregistered (the operation fails
// without acting): there is nothing to undo, and an undo would fail for the missing file.
bool JournaledOperations::DoRegSvr(const std::wstring& dllPath) {
  if (m_journal.broken() || (FileExistsW(dllPath) && !RecordPath("com_registered", dllPath))) return false;
  return Kept(m_ops.DoRegSvr(dllPath));
}

bool JournaledOperations::DoUnRegSvr(const std::wstring& dllPath) {
  if (m_journal.broken() || (FileExistsW(dllPath) && !RecordPath("com_unregistered", dllPath))) return false;
  return Kept(m_ops.DoUnRegSvr(dllPath));
}

bool JournaledOperations::DoDelFile(const std::wstring& path) {
  return Kept(WithThreadJournal(m_journal, [&] { return m_ops.DoDelFile(path); }));
}

bool JournaledOperations::DoDelPath(const std::wstring& folder) {
  return Kept(WithThreadJournal(m_journal, [&] { return m_ops.DoDelPath(folder); }));
}

bool JournaledOperations::DoDeletePythonPath(const std::wstring& folder) {
  return Kept(WithThreadJournal(m_journal, [&] { return m_ops.DoDeletePythonPath(folder); }));
}

bool JournaledOperations::DoClearInstPath(const std::wstring& folder) {
  return Kept(WithThreadJournal(m_journal, [&] { return m_ops.DoClearInstPath(folder); }));
}

bool JournaledOperations::DoDeleteTree(const std::wstring& folder) {
  return Kept(WithThreadJournal(m_journal, [&] { return m_ops.DoDeleteTree(folder); }));
}

bool JournaledOperations::DoDeleteFile(const std::wstring& path) {
  return Kept(WithThreadJournal(m_journal, [&] { return m_ops.DoDeleteFile(path); }));
}

bool JournaledOperations::DoDelShortCut(const std::wstring& name) {
  return Kept(WithThreadJournal(m_journal, [&] { return m_ops.DoDelShortCut(name); }));
}

std::wstring JournaledOperations::GetStartMenuFolder() {
  return WithThreadJournal(m_journal, [&] { return m_ops.GetStartMenuFolder(); });
}

bool JournaledOperations::DoCreatePath(const std::wstring& folder) {
  return RecordMade(folder) && Kept(m_ops.DoCreatePath(folder));
}

bool JournaledOperations::DoFileCopy(const std::wstring& src, const std::wstring& dst) {
  return SaveFile(dst) && Kept(m_ops.DoFileCopy(src, dst));
}

bool JournaledOperations::DoFileRename(const std::wstring& path, const std::wstring& newPath) {
  Json::Value record(Json::objectValue);
  record["kind"] = "renamed";
  record["from"] = WideToUtf8(path);
  record["to"] = WideToUtf8(newPath);
  return m_journal.Record(record) && Kept(m_ops.DoFileRename(path, newPath));
}

bool JournaledOperations::DoAddReg(const std::wstring& keyPath, const std::wstring& valueName,
                                   const std::wstring& data) {
  const REGSAM view = RegistryViewFlag(RegistryArea::kProductKeys);
  return SaveRegistryValue(HKEY_LOCAL_MACHINE, keyPath, view, valueName) &&
         Kept(m_ops.DoAddReg(keyPath, valueName, data));
}

bool JournaledOperations::DoDelRegKey(bool classesRoot, const std::wstring& keyPath) {
  const HKEY root = classesRoot ? HKEY_CLASSES_ROOT : HKEY_LOCAL_MACHINE;
  return SaveRegistryTree(root, keyPath, RegistryViewFlag(RegistryArea::kProductKeys)) &&
         Kept(m_ops.DoDelRegKey(classesRoot, keyPath));
}

void JournaledOperations::DoAddAutoStart(const std::wstring& valueName, const std::wstring& programPath) {
  if (SaveRegistryValue(HKEY_LOCAL_MACHINE, kRunKeyPath, RegistryViewFlag(RegistryArea::kAutoStart), valueName)) {
    m_ops.DoAddAutoStart(valueName, programPath);
  }
}

void JournaledOperations::DoDelAutoStart(const std::wstring& valueName) {
  if (SaveRegistryValue(HKEY_LOCAL_MACHINE, kRunKeyPath, RegistryViewFlag(RegistryArea::kAutoStart), valueName)) {
    m_ops.DoDelAutoStart(valueName);
  }
}

bool JournaledOperations::DoAddShortCut(const std::wstring& target, const std::wstring& linkPath, bool runAsAdmin) {
  return SaveFile(linkPath) && Kept(m_ops.DoAddShortCut(target, linkPath, runAsAdmin));
}

bool JournaledOperations::DoUnZipFileSetupData(const HeldPackage& package, const std::wstring& savePath,
                                               TaskProgressCallback progressCallback, void* progressContext) {
  if (m_journal.broken() || !m_journal.PrepareUnpacking(UnzipTargetsOfHeldFile(package.handle.get(), savePath))) {
    return false;
  }
  return Kept(m_ops.DoUnZipFileSetupData(package, savePath, progressCallback, progressContext));
}

bool JournaledOperations::DoUnZip7z(const std::wstring& zipPath, const std::wstring& savePath) {
  if (m_journal.broken() || !m_journal.PrepareUnpacking(UnzipTargetsOfFile(zipPath, savePath))) return false;
  return Kept(m_ops.DoUnZip7z(zipPath, savePath));
}

bool JournaledOperations::DoWriteConfig(const std::wstring& iniPath, const std::wstring& section,
                                        const std::wstring& key, const std::wstring& value) {
  return SaveFile(iniPath) && Kept(m_ops.DoWriteConfig(iniPath, section, key, value));
}

bool JournaledOperations::DoDelConfigGroup(const std::wstring& iniPath, const std::wstring& section) {
  return SaveFile(iniPath) && Kept(m_ops.DoDelConfigGroup(iniPath, section));
}

void JournaledOperations::DoWriteUiLanguage(const std::wstring& iniPath) {
  if (SaveFile(iniPath)) m_ops.DoWriteUiLanguage(iniPath);
}

void JournaledOperations::SaveChannelNo(const std::wstring& installPath) {
  if (SaveFile(installPath + kChannelFile)) m_ops.SaveChannelNo(installPath);
}

bool JournaledOperations::SetPackageConfig(const std::wstring& installPath) {
  return SaveFile(installPath + kPackageConfigFile) && Kept(m_ops.SetPackageConfig(installPath));
}

void JournaledOperations::RegisterProductClasses(const std::wstring& installPath) {
  for (const wchar_t* key : kProductClassKeys) {
    if (!SaveRegistryTree(HKEY_CLASSES_ROOT, key, RegistryViewFlag(RegistryArea::kProductKeys))) return;
  }
  m_ops.RegisterProductClasses(installPath);
}
