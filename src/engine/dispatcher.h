// The task dispatcher: runs one task list against an install folder through the machine operations,
// with the product's per-name rules, the failure table, progress and the result document.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include <json/value.h>

#include "engine/task_file.h"
#include "util/scoped_handle.h"

// Progress sink of a task list run: percent and the caller's context.
using TaskProgressCallback = void (*)(int percent, void* context);

// The installed version written when the task file gave none.
inline constexpr char kFallbackPackageVersion[] = "2026.1.0.32";

// The data package the install downloaded and holds open: others may read it, but neither change
// nor delete it. The "sysinstall" entry unpacks this file and deletes it, never one it would find
// by name.
struct HeldPackage {
  ScopedKernelHandle handle;  // open for reading and deleting
  std::wstring path;          // where it is, for the event and the log lines
};

// The machine operations a task list reaches, and the few facts of the machine it reads: one narrow
// interface, so the dispatcher's policy runs against a recording implementation in tests. The real
// one is CPubInst's operations (CPubInstOperations).
class ITaskOperations {
 public:
  virtual ~ITaskOperations() = default;
  virtual bool DoStopSevice(const std::wstring& name) = 0;
  virtual bool DoStartSevice(const std::wstring& name) = 0;
  virtual bool DoUninstService(const std::wstring& name) = 0;
  virtual bool DoInstService(const std::wstring& imagePath, const std::wstring& name) = 0;
  virtual bool InstallDriverService(const std::wstring& driverPath, const std::wstring& name) = 0;
  virtual bool DoKillEXE(const std::wstring& imageName) = 0;
  virtual bool DoRunExe(const std::wstring& program, const std::wstring& arguments) = 0;
  virtual bool DoRegSvr(const std::wstring& dllPath) = 0;
  virtual bool DoUnRegSvr(const std::wstring& dllPath) = 0;
  virtual bool DoDelFile(const std::wstring& path) = 0;
  virtual bool DoDelPath(const std::wstring& folder) = 0;
  virtual bool DoDeletePythonPath(const std::wstring& folder) = 0;
  virtual bool DoCreatePath(const std::wstring& folder) = 0;
  virtual bool DoFileCopy(const std::wstring& src, const std::wstring& dst) = 0;
  virtual bool DoFileRename(const std::wstring& path, const std::wstring& newPath) = 0;
  virtual bool DoFileExist(const std::wstring& path) = 0;
  virtual bool DoPathExist(const std::wstring& folder) = 0;
  virtual bool DoAddReg(const std::wstring& keyPath, const std::wstring& valueName, const std::wstring& data) = 0;
  // Deletes root\keyPath with all its subkeys; classesRoot chooses HKEY_CLASSES_ROOT over
  // HKEY_LOCAL_MACHINE.
  virtual bool DoDelRegKey(bool classesRoot, const std::wstring& keyPath) = 0;
  virtual void DoAddAutoStart(const std::wstring& valueName, const std::wstring& programPath) = 0;
  virtual void DoDelAutoStart(const std::wstring& valueName) = 0;
  virtual bool DoAddShortCut(const std::wstring& target, const std::wstring& linkPath, bool runAsAdmin) = 0;
  virtual bool DoDelShortCut(const std::wstring& name) = 0;
  virtual std::wstring GetDesktopLinkPath(const std::wstring& linkName) = 0;
  virtual std::wstring GetStartMenuFolder() = 0;
  // Unpacks the held package below savePath, reading it through its handle.
  virtual bool DoUnZipFileSetupData(const HeldPackage& package, const std::wstring& savePath,
                                    TaskProgressCallback progressCallback, void* progressContext) = 0;
  // Deletes the held package through its handle and lets the handle go; false when the system
  // refuses the deletion.
  virtual bool DoDelHeldPackage(HeldPackage& package) = 0;
  virtual bool DoUnZip7z(const std::wstring& zipPath, const std::wstring& savePath) = 0;
  virtual bool DoWriteConfig(const std::wstring& iniPath, const std::wstring& section, const std::wstring& key,
                             const std::wstring& value) = 0;
  virtual bool DoDelConfigGroup(const std::wstring& iniPath, const std::wstring& section) = 0;
  virtual void ReportInstallEvent(int type, const std::string& setupType, const std::string& message) = 0;
  virtual void SaveChannelNo(const std::wstring& installPath) = 0;
  // Whether Windows is 64-bit (AMD64 or Itanium).
  virtual bool Is64BitWindows() = 0;
  // The running installer's folder with its trailing backslash; "" when unknown.
  virtual std::wstring InstallerFolder() = 0;
  // Hears each element of the list before it is carried out: skipReason is null when the entry
  // runs, else one of the kSkip* texts. Nothing by default.
  virtual void OnEntry(int /*index*/, const std::string& /*type*/, const std::string& /*name*/,
                       const char* /*skipReason*/) {}
};

// Why an element of a list runs nothing.
inline constexpr char kSkipNotAnObject[] = "not an object";
inline constexpr char kSkipUnknownType[] = "disabled or unknown type";
inline constexpr char kSkipComponent[] = "component not chosen";
inline constexpr char kSkipNoInstallFolder[] = "no install folder";

// The installed version the dispatcher writes ("RPAVersion"): the task file's "version", kept by
// the install workflow for the whole run. Any thread may set or read it.
void SetPackageVersion(const std::string& version);
std::string GetPackageVersion();

// The components chosen in the wizard, read once at the start of a run.
struct ComponentFlags {
  bool studio = false;
  bool assist = false;
  bool unattend = false;
};

// ---- the per-name rules -------------------------------------------------------------------------

// The driver file the entry's name calls for on this processor ("RPADRIVERINPUT", "WINIO", any
// case); nothing for any other name.
std::optional<std::wstring> DriverPathFor(const std::wstring& name, bool is64BitWindows);

// Whether an entry of the type and name runs with the chosen components (services, programs and
// shortcuts of components not chosen are skipped, those of the application robot always).
bool ComponentAllows(TaskType type, const std::wstring& name, const ComponentFlags& components);

// Whether a shortcut of that name is marked to run as administrator: every one but "QOR Studio".
bool ShortcutRunsAsAdmin(const std::wstring& name);

// The data ET_REGADD writes for a value name; nothing when the entry writes nothing.
std::optional<std::wstring> RegAddData(const std::wstring& name, const std::wstring& value,
                                       const std::wstring& installPath, const std::string& packageVersion);

// Whether ET_REGDEL of that name deletes a key below HKEY_CLASSES_ROOT (launcher protocols and the
// project file types, named by the entry's name) rather than HKEY_LOCAL_MACHINE\path.
bool RegDelUsesClassesRoot(const std::wstring& name);

// ET_RUNEXE's "path" split at its first blank: the program, and the arguments from that blank on.
struct RunExeCommand {
  std::wstring program;
  std::wstring arguments;
};
RunExeCommand SplitRunExeCommand(const std::wstring& path);

// Whether an entry of the type, with that name, works on a path below the install folder (or on
// data made from it), so that it must not run when there is no install folder.
bool UsesInstallFolder(TaskType type, const std::wstring& name);

// ---- the run ------------------------------------------------------------------------------------

// Runs the task list tasks against installPath through operations and returns the result document
// ({"index":i,"ret":0|1} and a line end; {"ret":0} for a list that is not an array; "" when the
// installer's folder is unknown). With an empty installPath (nothing installed yet), entries that
// would work below it are skipped with a WARN line and everything else runs. A "sysinstall" entry
// unpacks package (whatever its "path_Src" names) and deletes it; without one it fails, with an
// ERROR line.
std::string RunTaskList(ITaskOperations& operations, const std::wstring& installPath, const Json::Value& tasks,
                        const ComponentFlags& components, TaskProgressCallback progressCallback, void* progressContext,
                        HeldPackage* package = nullptr);
