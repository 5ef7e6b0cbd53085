// The task dispatcher: runs one task list against an install folder through the machine operations.
#include "engine/dispatcher.h"

#include <mutex>

#include "log/log.h"
#include "util/file_utils.h"
#include "util/json_utils.h"
#include "util/string_utils.h"
#include "util/thread_stop.h"

namespace {

constexpr wchar_t kSysInstall[] = L"sysinstall";
constexpr wchar_t kPythonFolder[] = L"Python";
constexpr wchar_t kLinkSuffix[] = L".lnk";
constexpr wchar_t kExeSuffix[] = L".exe";
constexpr char kMainVersion[] = "2026";
constexpr char kUnzipSetupType[] = "mini";
constexpr int kUnzipEvent = 9;  // Ins_UnZip
constexpr char kUnzipLine[] = "[CPubInst::DealwithTask] sysinstall UNZIP Src:%s , Dst:%s";
constexpr char kNoPackageLine[] =
    "[CPubInst::DealwithTask] sysinstall UNZIP no data package is held, %s is not unpacked";

// The version is read and written only with the lock held, through SetPackageVersion and
// GetPackageVersion.
struct PackageVersion {
  std::mutex lock;
  std::string version;
};

PackageVersion& Version() {
  // A local static is built on first use, and C++ makes that safe when several threads arrive
  // together.
  static PackageVersion version;
  return version;
}

// Exact, case-sensitive match. The component and registry value rules use it, so a name in another
// case falls through to their general answer.
bool IsAny(const std::wstring& name, std::initializer_list<const wchar_t*> names) {
  for (const wchar_t* candidate : names) {
    if (name == candidate) return true;
  }
  return false;
}

bool IsAnyIgnoringCase(const std::wstring& name, std::initializer_list<const wchar_t*> names) {
  for (const wchar_t* candidate : names) {
    if (EqualsIgnoreCaseW(name, candidate)) return true;
  }
  return false;
}

// One entry's texts as wide strings.
struct WideEntry {
  std::wstring type, name, path, pathSrc, pathDst, value, section, key, val;
};

WideEntry Widen(const TaskEntry& entry) {
  // The values are matched to WideEntry's members by position. All are wstring, so a changed order
  // on either side would still compile and silently mix up the fields.
  return {Utf8ToWide(entry.type),    Utf8ToWide(entry.name),    Utf8ToWide(entry.path),
          Utf8ToWide(entry.pathSrc), Utf8ToWide(entry.pathDst), Utf8ToWide(entry.value),
          Utf8ToWide(entry.section), Utf8ToWide(entry.key),     Utf8ToWide(entry.val)};
}

std::string ResultDocument(bool ret, int index) {
  Json::Value result(Json::objectValue);
  result["ret"] = ret ? 1 : 0;
  result["index"] = index;
  return WriteJsonCompact(result);
}

// One run of a list: the state the table's actions share.
class TaskListRun {
 public:
  TaskListRun(ITaskOperations& operations, const std::wstring& installPath, const std::wstring& installerFolder,
              const ComponentFlags& components, TaskProgressCallback progressCallback, void* progressContext,
              HeldPackage* package)
      : m_ops(operations),
        m_installPath(installPath),
        m_installerFolder(installerFolder),
        m_components(components),
        m_progressCallback(progressCallback),
        m_progressContext(progressContext),
        m_package(package) {}

  // Carries out one entry; false when the list must stop here.
  bool Run(TaskType type, const WideEntry& entry);
  bool ret() const { return m_ret; }

 private:
  bool RegDel(const WideEntry& entry);
  void RegAdd(const WideEntry& entry);
  bool Unzip(const WideEntry& entry);
  // The "sysinstall" entry: the held package into dst.
  bool UnzipPackage(const WideEntry& entry, const std::wstring& dst);

  ITaskOperations& m_ops;
  const std::wstring& m_installPath;
  const std::wstring& m_installerFolder;
  const ComponentFlags& m_components;
  TaskProgressCallback m_progressCallback;
  void* m_progressContext;
  HeldPackage* m_package;  // null: the run holds no package
  // The outcome reported as "ret". It starts true, so a list without service or unzip entries
  // succeeds. Each action that sets it overwrites the previous value.
  bool m_ret = true;
};

// The return value and m_ret are separate: the first decides whether the list goes on, the second
// what the result document says. Failures of file, registry, shortcut and config actions touch
// neither.
bool TaskListRun::Run(TaskType type, const WideEntry& entry) {
  // Plain concatenation: the separator has to come from the entry's path, as in the driver paths,
  // which start with a backslash.
  const std::wstring full = m_installPath + entry.path;
  const std::string name = WideToUtf8(entry.name);
  switch (type) {
    case TaskType::kStopService:
      LogNotice("[CPubInst::DealwithTask] StopSevice.");
      m_ret = m_ops.DoStopSevice(entry.name);
      if (!m_ret) LogError("[CPubInst::DealwithTask] StopSevice Failure");
      return m_ret;
    case TaskType::kKillExe:
      // The entry names the process without its extension. The result is ignored, so a process
      // that could not be ended does not stop the list.
      m_ops.DoKillEXE(entry.name + kExeSuffix);
      return true;
    case TaskType::kUninstService:
      LogNotice("[CPubInst::DealwithTask] UninstSevice");
      m_ret = m_ops.DoUninstService(entry.name);
      if (!m_ret) LogError("[CPubInst::DealwithTask] UninstSevice Failure %s", name.c_str());
      return m_ret;
    case TaskType::kFileDel:
      LogNotice("[CPubInst::DealwithTask] Del File:%s", WideToUtf8(full).c_str());
      m_ops.DoDelFile(full);
      return true;
    case TaskType::kPathDel:
      LogNotice("[CPubInst::DealwithTask] Delpath:%s", WideToUtf8(full).c_str());
      // A folder whose last part is "Python", in any case, goes to its own delete operation; other
      // folders take the general one.
      if (EqualsIgnoreCaseW(GetFileNamePartW(full.c_str()), kPythonFolder)) {
        m_ops.DoDeletePythonPath(full);
      } else {
        m_ops.DoDelPath(full);
      }
      return true;
    case TaskType::kRegDel:
      return RegDel(entry);
    case TaskType::kUnregSvr:
      m_ops.DoUnRegSvr(full);
      return true;
    case TaskType::kShortcutDel:
      m_ops.DoDelShortCut(entry.name);
      return true;
    case TaskType::kAutostartDel:
      m_ops.DoDelAutoStart(entry.name);
      return true;
    case TaskType::kPathAdd:
      m_ops.DoCreatePath(full);
      return true;
    case TaskType::kUnzip:
      return Unzip(entry);
    case TaskType::kInstService:
      LogNotice("[CPubInst::DealwithTask] InstSevice, [%s].", name.c_str());
      m_ret = m_ops.DoInstService(full, entry.name);
      if (!m_ret) LogError("[CPubInst::DealwithTask] InstSevice Failure, [%s].", name.c_str());
      return m_ret;
    case TaskType::kInstDriverService:
      LogNotice("[CPubInst::DealwithTask] Inst Driver Sevice, [%s].", name.c_str());
      // Unlike the other service actions, a failure here lets the list continue. "ret" is then 0
      // unless a later service or unzip entry succeeds and sets it again.
      m_ret = m_ops.InstallDriverService(full, entry.name);
      if (!m_ret) LogError("[CPubInst::DealwithTask] Inst Driver Sevice Failure, [%s].", name.c_str());
      return true;
    case TaskType::kFileCopy:
      // The source lies beside the running installer and the target below the install folder.
      // InstallerFolder ends in a backslash and the install path does not, so pathDst needs a
      // leading separator and pathSrc does not.
      m_ops.DoFileCopy(m_installerFolder + entry.pathSrc, m_installPath + entry.pathDst);
      return true;
    case TaskType::kFileRename:
      m_ops.DoFileRename(full, entry.name);
      return true;
    case TaskType::kFileExist:
      m_ops.DoFileExist(full);
      return true;
    case TaskType::kPathExist:
      m_ops.DoPathExist(full);
      return true;
    case TaskType::kRegAdd:
      RegAdd(entry);
      return true;
    case TaskType::kAutostartAdd:
      // The assist choice is tested here and not in ComponentAllows, so OnEntry reports this entry
      // as running even when nothing is written.
      if (m_components.assist) m_ops.DoAddAutoStart(entry.name, full);
      return true;
    case TaskType::kRegSvr:
      m_ops.DoRegSvr(full);
      return true;
    case TaskType::kShortcutAdd:
      m_ops.DoAddShortCut(full, m_ops.GetDesktopLinkPath(entry.name + kLinkSuffix), ShortcutRunsAsAdmin(entry.name));
      return true;
    case TaskType::kShortcutAddStartMenu:
      m_ops.DoAddShortCut(full, m_ops.GetStartMenuFolder() + entry.name + kLinkSuffix, ShortcutRunsAsAdmin(entry.name));
      return true;
    case TaskType::kStartService:
      LogNotice("Install::dealwithTask StartSevice, [%s].", name.c_str());
      m_ret = m_ops.DoStartSevice(entry.name);
      if (!m_ret) LogError("Install::dealwithTask StartSevice Failure, [%s].", name.c_str());
      return m_ret;
    case TaskType::kRunExe: {
      // The install path is put in front after the split, so blanks in the install folder cannot
      // cut the program path short.
      const RunExeCommand command = SplitRunExeCommand(entry.path);
      m_ops.DoRunExe(m_installPath + command.program, command.arguments);
      return true;
    }
    case TaskType::kConfig:
      if (!m_ops.DoWriteConfig(full, entry.section, entry.key, entry.val)) {
        LogError("[CPubInst::DealwithTask] DoWriteConfig Fail");
      }
      return true;
    case TaskType::kDelConfig:
      if (!m_ops.DoDelConfigGroup(full, entry.section)) LogError("[CPubInst::DealwithTask] DoDelConfigGroup Fail.");
      return true;
    case TaskType::kCount:
      break;
  }
  return true;
}

bool TaskListRun::RegDel(const WideEntry& entry) {
  // The two branches take the key from different fields: the entry's name below HKEY_CLASSES_ROOT,
  // its path below HKEY_LOCAL_MACHINE. Neither outcome stops the list.
  if (RegDelUsesClassesRoot(entry.name)) {
    m_ops.DoDelRegKey(true, entry.name);
    return true;
  }
  if (!m_ops.DoDelRegKey(false, entry.path)) {
    LogError("[CPubInst::DealwithTask] delete regedit info Failure %s", WideToUtf8(entry.path).c_str());
  }
  return true;
}

void TaskListRun::RegAdd(const WideEntry& entry) {
  const std::optional<std::wstring> data = RegAddData(entry.name, entry.value, m_installPath, GetPackageVersion());
  // No data means that this value name is deliberately not written, which is different from
  // writing an empty text.
  if (data) m_ops.DoAddReg(entry.path, entry.name, *data);
}

bool TaskListRun::Unzip(const WideEntry& entry) {
  const std::wstring dst = m_installPath + entry.pathDst;
  if (EqualsIgnoreCaseW(entry.name, kSysInstall)) {
    m_ret = UnzipPackage(entry, dst);
  } else {
    const std::wstring src = m_installPath + entry.pathSrc;
    m_ops.ReportInstallEvent(kUnzipEvent, kUnzipSetupType, WideToUtf8(GetFileNamePartW(src.c_str())));
    m_ret = m_ops.DoUnZip7z(m_installerFolder + entry.pathSrc, dst);
    LogNotice(kUnzipLine, WideToUtf8(src).c_str(), WideToUtf8(dst).c_str());
  }
  if (m_ret) {
    m_ops.SaveChannelNo(m_installPath);
    return true;
  }
  LogError("[CPubInst::DealwithTask] sysinstall UNZIP Failure");
  return false;
}

bool TaskListRun::UnzipPackage(const WideEntry& entry, const std::wstring& dst) {
  // The package the install downloaded and checked, held since; a file found by the entry's name
  // could be anybody's.
  const std::wstring src = m_package != nullptr ? m_package->path : m_installPath + entry.pathSrc;
  m_ops.ReportInstallEvent(kUnzipEvent, kUnzipSetupType, WideToUtf8(GetFileNamePartW(src.c_str())));
  bool unpacked = false;
  if (m_package == nullptr) {
    LogError(kNoPackageLine, WideToUtf8(src).c_str());
  } else {
    unpacked = m_ops.DoUnZipFileSetupData(*m_package, dst, m_progressCallback, m_progressContext);
    // The package is not needed any more, unpacked or not.
    m_ops.DoDelHeldPackage(*m_package);
  }
  LogNotice(kUnzipLine, WideToUtf8(src).c_str(), WideToUtf8(dst).c_str());
  return unpacked;
}

}  // namespace

void SetPackageVersion(const std::string& version) {
  PackageVersion& package = Version();
  std::lock_guard<std::mutex> guard(package.lock);
  package.version = version;
}

std::string GetPackageVersion() {
  PackageVersion& package = Version();
  std::lock_guard<std::mutex> guard(package.lock);
  // The copy is made while the guard still holds the lock, so a caller never sees a version half
  // written by another thread.
  return package.version;
}

// RunTaskList puts this result in place of the entry's own path, whatever the entry's type, so the
// task file need not know the processor.
std::optional<std::wstring> DriverPathFor(const std::wstring& name, bool is64BitWindows) {
  if (EqualsIgnoreCaseW(name, L"RPADRIVERINPUT")) {
    return is64BitWindows ? L"\\Plugin\\Com.Velmora.Driver.WinIO\\RPADriverInput.x64.sys"
                          : L"\\Plugin\\Com.Velmora.Driver.WinIO\\RPADriverInput.x32.sys";
  }
  if (EqualsIgnoreCaseW(name, L"WINIO")) {
    return is64BitWindows ? L"\\Plugin\\Com.Velmora.Driver.WinIO\\WinIo64.sys"
                          : L"\\Plugin\\Com.Velmora.Driver.WinIO\\WinIo32.sys";
  }
  return std::nullopt;
}

bool ComponentAllows(TaskType type, const std::wstring& name, const ComponentFlags& components) {
  switch (type) {
    case TaskType::kInstService:
    case TaskType::kStartService:
      if (name == L"QORAssistService") return components.assist;
      if (name == L"QORUnattendService") return components.unattend;
      // Services not named here are allowed whatever the choice; only the application robot's
      // service is refused outright.
      return name != L"QORAppService";
    case TaskType::kRunExe:
      if (name == L"RPAAssistRobot") return components.assist;
      if (name == L"RPAUnattendRobot") return components.unattend;
      return name != L"RPAAppRobot";
    case TaskType::kShortcutAddStartMenu:
      // These two uninstall links are refused in the start menu only. Other start menu names go on
      // to the rules shared with desktop shortcuts.
      if (IsAny(name, {L"Kx-RPA\u5e94\u7528\u673a\u5668\u4eba\u5378\u8f7d", L"Kx-RPA APPRobotUnInstall"})) return false;
      [[fallthrough]];
    case TaskType::kShortcutAdd:
      if (name == L"QOR Studio") return components.studio;
      if (IsAny(name, {L"QOR\u524d\u53f0\u673a\u5668\u4eba", L"QOR FrontRobot"})) return components.assist;
      if (IsAny(name, {L"QOR\u540e\u53f0\u673a\u5668\u4eba", L"QOR BackRobot"})) return components.unattend;
      return !IsAny(name, {L"Kx-RPA\u5e94\u7528\u673a\u5668\u4eba", L"Kx-RPA AppRobot"});
    default:
      return true;
  }
}

bool ShortcutRunsAsAdmin(const std::wstring& name) { return name != L"QOR Studio"; }

std::optional<std::wstring> RegAddData(const std::wstring& name, const std::wstring& value,
                                       const std::wstring& installPath, const std::string& packageVersion) {
  if (IsAny(name, {L"DisplayIcon", L"UninstallString"})) return installPath + value;
  if (IsAny(name, {L"AppUninstallString", L"VelmoraExcelAddIn"})) return std::nullopt;
  if (name == L"RPAPath") return installPath;
  // An empty version means none was set, and the fallback is written in its place.
  if (name == L"RPAVersion") return Utf8ToWide(packageVersion.empty() ? kFallbackPackageVersion : packageVersion);
  if (name == L"RPAMainVersion") return Utf8ToWide(kMainVersion);
  return value;
}

bool RegDelUsesClassesRoot(const std::wstring& name) {
  return IsAnyIgnoringCase(
      name, {L"KXRPAStudioLauncher", L"KXRPARobotLauncher", L"KXRPAAppRobotLauncher", L"Kx-RPA.pro", L"QOR.pro"});
}

RunExeCommand SplitRunExeCommand(const std::wstring& path) {
  const size_t blank = path.find(L' ');
  if (blank == std::wstring::npos) return {path, L""};
  // The arguments keep their leading blank: "\a.exe /s" is cut at 6 into "\a.exe" and " /s". A
  // program path that itself contains a blank would be cut there.
  return {path.substr(0, blank), path.substr(blank)};
}

bool UsesInstallFolder(TaskType type, const std::wstring& name) {
  switch (type) {
    case TaskType::kKillExe:
    case TaskType::kStopService:
    case TaskType::kUninstService:
    case TaskType::kShortcutDel:
    case TaskType::kAutostartDel:
    case TaskType::kStartService:
    case TaskType::kRegDel:
      return false;
    case TaskType::kRegAdd:
      // Only these value names build their data from the install folder; other registry values are
      // written without one.
      return IsAny(name, {L"DisplayIcon", L"UninstallString", L"RPAPath"});
    default:
      // Types not listed count as needing the folder, so a newly added type is skipped without one
      // until it is listed above.
      return true;
  }
}

std::string RunTaskList(ITaskOperations& operations, const std::wstring& installPath, const Json::Value& tasks,
                        const ComponentFlags& components, TaskProgressCallback progressCallback, void* progressContext,
                        HeldPackage* package) {
  if (!tasks.isArray()) {
    LogError("[CPubInst::DealwithTask] jsonTasks is not array.");
    Json::Value failed(Json::objectValue);
    failed["ret"] = 0;
    return WriteJsonCompact(failed);
  }
  const std::wstring installerFolder = operations.InstallerFolder();
  if (installerFolder.empty()) {
    LogError("[CPubInst::DealwithTask] szFliePath is empty");
    return {};
  }
  const bool is64Bit = operations.Is64BitWindows();
  TaskListRun run(operations, installPath, installerFolder, components, progressCallback, progressContext, package);
  const int count = static_cast<int>(tasks.size());
  bool unzipSeen = false;
  int i = 0;
  for (; i < count; ++i) {
    // The worker running the list is being stopped: the rest of the list is abandoned.
    if (ThreadStopRequested()) {
      LogWarn("[CPubInst::DealwithTask] stopped before entry %d", i);
      return ResultDocument(false, i);
    }
    const std::optional<TaskEntry> read = TaskEntry::FromJson(tasks[static_cast<Json::ArrayIndex>(i)]);
    if (!read) {
      operations.OnEntry(i, "", "", kSkipNotAnObject);
      continue;
    }
    WideEntry entry = Widen(*read);
    if (!unzipSeen) {
      if (EqualsIgnoreCaseW(entry.type, L"ET_UNZIP") && EqualsIgnoreCaseW(entry.name, kSysInstall)) {
        unzipSeen = true;
      } else if (progressCallback != nullptr && progressContext != nullptr) {
        progressCallback(static_cast<int>(static_cast<int64_t>(i) * 100 / count), progressContext);
      }
    }
    if (const std::optional<std::wstring> driver = DriverPathFor(entry.name, is64Bit)) entry.path = *driver;
    const std::optional<TaskType> type = read->Type();
    if (!type) {
      operations.OnEntry(i, read->type, read->name, kSkipUnknownType);
      continue;
    }
    if (!ComponentAllows(*type, entry.name, components)) {
      operations.OnEntry(i, read->type, read->name, kSkipComponent);
      continue;
    }
    // With no install folder (nothing installed yet) a path below it would name the drive's root.
    if (installPath.empty() && UsesInstallFolder(*type, entry.name)) {
      LogWarn("[CPubInst::DealwithTask] no install folder, entry %d skipped: %s %s", i, TaskTypeName(*type),
              read->name.c_str());
      operations.OnEntry(i, read->type, read->name, kSkipNoInstallFolder);
      continue;
    }
    operations.OnEntry(i, read->type, read->name, nullptr);
    if (!run.Run(*type, entry)) break;
  }
  return ResultDocument(run.ret(), i);
}
