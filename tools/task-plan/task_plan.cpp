// The plan of a task file for release authors: the install's steps, each with how a failed install
// undoes it, then each list run through the dispatcher with operations that only print what they
// would do, so a hand-written task file is checked before users get it.
//   task_plan TASKFILE [--install-path P] [--components studio,assist,unattend] [--x64|--x86]
//             [--earlier FOLDER] [--keep-old]   (an upgrade over the release installed in FOLDER)
//   task_plan --digest PACKAGE   (the SHA-256 to name in "package_sha256")
//   task_plan --make-key | --seal | --sign | --verify ...   (signed releases: release_commands.h)
// Exit code 0: every list present is a list; 1: a list is not an array; 2: the file does not parse,
// the package cannot be read or the arguments are wrong. Nothing on the machine is changed.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/dispatcher.h"
#include "engine/task_file.h"
#include "net/sha256.h"
#include "release_commands.h"
#include "tasks/install_plan.h"
#include "util/file_utils.h"
#include "util/string_utils.h"

namespace {

// Prints what an install would do with a task file: the package's digest and addresses, the plan's
// steps, then each task list entry by entry. The lists go through RunTaskList itself, with
// PlanOperations standing where the operations that change the machine would be, so order, skips
// and progress are the dispatcher's own. Since the operations answer success, the output shows a
// run in which nothing fails. The digest and release commands branch off before a task file is
// read.
constexpr wchar_t kDefaultInstallPath[] = L"C:\\Program Files (x86)\\QOR";

// Prints every operation instead of carrying it out; each answers success.
class PlanOperations : public ITaskOperations {
 public:
  // is64 is the bitness the plan is made for, which need not be that of the machine printing it.
  explicit PlanOperations(bool is64) : m_is64(is64) {}

  // Prints "stop service | NAME" and below it the note that a failure ends the list; operations
  // that call Print directly get no such note.
  bool DoStopSevice(const std::wstring& n) override { return Stopping("stop service", {n}); }
  bool DoStartSevice(const std::wstring& n) override { return Stopping("start service", {n}); }
  bool DoUninstService(const std::wstring& n) override { return Stopping("delete service", {n}); }
  // The name is printed before the path, the other way round from the parameters, so that service
  // lines all start with the name.
  bool DoInstService(const std::wstring& p, const std::wstring& n) override {
    return Stopping("create service", {n, p});
  }
  bool InstallDriverService(const std::wstring& p, const std::wstring& n) override {
    return Print("create and start driver", {n, p});
  }
  bool DoKillEXE(const std::wstring& n) override { return Print("end processes", {n}); }
  bool DoRunExe(const std::wstring& p, const std::wstring& a) override { return Print("run", {p, a}); }
  bool DoRegSvr(const std::wstring& p) override { return Print("register COM server", {p}); }
  bool DoUnRegSvr(const std::wstring& p) override { return Print("unregister COM server", {p}); }
  bool DoDelFile(const std::wstring& p) override { return Print("delete file", {p}); }
  bool DoDelPath(const std::wstring& p) override { return Print("delete folder", {p}); }
  bool DoDeletePythonPath(const std::wstring& p) override { return Print("empty Python folder", {p}); }
  bool DoCreatePath(const std::wstring& p) override { return Print("create folder", {p}); }
  bool DoFileCopy(const std::wstring& s, const std::wstring& d) override { return Print("copy", {s, d}); }
  bool DoFileRename(const std::wstring& p, const std::wstring& n) override { return Print("move", {p, n}); }
  // Answers yes without looking at the disk, so what depends on the test is shown for the case
  // that the file is there. The folder test below does the same.
  bool DoFileExist(const std::wstring& p) override { return Print("test file", {p}); }
  bool DoPathExist(const std::wstring& p) override { return Print("test folder", {p}); }
  // The key arrives without its root; the prefix is added for the reader of the plan only.
  bool DoAddReg(const std::wstring& k, const std::wstring& n, const std::wstring& d) override {
    return Print("set registry value", {L"HKEY_LOCAL_MACHINE\\" + k, n, d});
  }
  bool DoDelRegKey(bool classesRoot, const std::wstring& k) override {
    // The inner parentheses are needed: + binds tighter than ?:, so without them k would be added
    // only to the HKEY_LOCAL_MACHINE text.
    return Print("delete registry key", {(classesRoot ? L"HKEY_CLASSES_ROOT\\" : L"HKEY_LOCAL_MACHINE\\") + k});
  }
  // The dispatcher gets no answer from the autostart operations, so the result of Print is
  // dropped.
  void DoAddAutoStart(const std::wstring& n, const std::wstring& p) override { Print("add autostart", {n, p}); }
  void DoDelAutoStart(const std::wstring& n) override { Print("delete autostart", {n}); }
  bool DoAddShortCut(const std::wstring& t, const std::wstring& l, bool admin) override {
    // The link is printed first and its target second, the reverse of the parameters.
    return Print(admin ? "create shortcut (as administrator)" : "create shortcut", {l, t});
  }
  bool DoDelShortCut(const std::wstring& n) override { return Print("delete desktop shortcut", {n + L".lnk"}); }
  // Windows allows no angle brackets in file names, so these placeholders cannot be mistaken for a
  // real folder.
  std::wstring GetDesktopLinkPath(const std::wstring& l) override { return L"<desktop>\\" + l; }
  std::wstring GetStartMenuFolder() override { return L"<start menu>\\QOR\\"; }
  // The progress callback is left unused, so unpacking adds no positions to the progress line that
  // wmain prints.
  bool DoUnZipFileSetupData(const HeldPackage& p, const std::wstring& s, TaskProgressCallback, void*) override {
    return Stopping("unpack the data package", {p.path, s});
  }
  // Only prints the path; the package object stays as it is.
  bool DoDelHeldPackage(HeldPackage& p) override { return Print("delete file", {p.path}); }
  bool DoUnZip7z(const std::wstring& z, const std::wstring& s) override {
    return Stopping("unpack with 7-Zip", {z, s});
  }
  bool DoWriteConfig(const std::wstring& i, const std::wstring& s, const std::wstring& k,
                     const std::wstring& v) override {
    return Print("write INI value", {i, s, k, v});
  }
  bool DoDelConfigGroup(const std::wstring& i, const std::wstring& s) override {
    return Print("delete INI section", {i, s});
  }
  void ReportInstallEvent(int type, const std::string&, const std::string& message) override {
    std::printf("        report event %d: %s\n", type, message.c_str());
  }
  void SaveChannelNo(const std::wstring& p) override {
    Print("write the channel file", {p + L"\\Config\\RPACodeInfo.ini"});
  }
  // Answers from --x64 or --x86 and not from the running system, so a plan for 32-bit Windows can
  // be printed on a 64-bit machine.
  bool Is64BitWindows() override { return m_is64; }
  std::wstring InstallerFolder() override { return L"<installer folder>\\"; }
  // A null skipReason means the entry is carried out, and the lines of its operations follow,
  // indented deeper than this one. The name and type are printed in either case, so a skipped
  // entry stays visible in the plan.
  void OnEntry(int index, const std::string& type, const std::string& name, const char* skipReason) override {
    if (skipReason != nullptr) {
      std::printf("  [%d] %s %s: skipped, %s\n", index, type.c_str(), name.c_str(), skipReason);
    } else {
      std::printf("  [%d] %s %s\n", index, type.c_str(), name.c_str());
    }
  }

 private:
  bool Print(const char* what, std::initializer_list<std::wstring> arguments) {
    std::string line = std::string("        ") + what;
    // Arguments are joined in the order given: Print("copy", {a, b}) gives "copy | a | b". They
    // become UTF-8 because the line is printed as narrow text.
    for (const std::wstring& argument : arguments) line += " | " + WideToUtf8(argument);
    std::printf("%s\n", line.c_str());
    return true;
  }
  // An operation whose failure ends the list.
  bool Stopping(const char* what, std::initializer_list<std::wstring> arguments) {
    Print(what, arguments);
    std::printf("        (the list stops here if this fails)\n");
    // Success here keeps the dispatcher going, so the entries behind a stopping operation are
    // shown as well.
    return true;
  }
  bool m_is64;
};

// context has to be the address of a std::vector<int>, as wmain passes it; the cast cannot check
// that.
void RecordProgress(int percent, void* context) { static_cast<std::vector<int>*>(context)->push_back(percent); }

int Usage() {
  std::fprintf(stderr,
               "usage: task_plan TASKFILE [--install-path P] [--components studio,assist,unattend] [--x64|--x86]\n"
               "                 [--earlier FOLDER] [--keep-old]\n"
               "       task_plan --digest PACKAGE\n"
               "       task_plan --make-key | --seal | --sign | --verify ...  (task_plan --seal for their usage)\n");
  return 2;
}

// The line of the package digest the installer checks on this bitness.
std::string DigestLine(const TaskFile& file, bool is64) {
  // The bitness selects which package's digest is asked for, so the line can differ between --x64
  // and --x86.
  const PackageDigest digest = file.PackageSha256(is64);
  switch (digest.state) {
    case PackageDigest::State::kNamed:
      return "data package SHA-256 " + digest.sha256 + " (checked while it downloads)";
    case PackageDigest::State::kMalformed:
      return "data package SHA-256: " + digest.problem + "; ignored with a WARN line, the package is not checked";
    case PackageDigest::State::kAbsent:
      // Leaves the switch for the return below it, which also gives the function a result on every
      // path.
      break;
  }
  return "data package SHA-256: none named, the package is not checked";
}

// The lines of the addresses the installer would download the package from on this bitness.
std::string MirrorLines(const TaskFile& file, bool is64) {
  // As with the digest, the list depends on the bitness. A list that is ignored is reported with
  // its problem instead of being left out, so the author learns why it has no effect.
  const PackageMirrorList mirrors = file.PackageMirrors(is64);
  switch (mirrors.state) {
    case PackageMirrorList::State::kUsed: {
      std::string lines = "data package addresses (the mirror list, each tried in turn, 3 attempts each):";
      // The index starts at 0 and the printed numbers at 1, in the order of the list.
      for (size_t i = 0; i < mirrors.urls.size(); ++i) lines += "\n  " + std::to_string(i + 1) + ". " + mirrors.urls[i];
      return lines;
    }
    case PackageMirrorList::State::kIgnored:
      return "data package addresses: " + mirrors.problem + "; ignored with a WARN line, the single address is used";
    case PackageMirrorList::State::kAbsent:
      break;
  }
  return "data package addresses: no mirror list, the single address is used";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return Usage();
  // Has to come before argv[1] is taken as a task file, or a command name would be looked up as a
  // path.
  if (IsReleaseCommand(argv[1])) return RunReleaseCommand(argc, argv);
  if (std::wstring(argv[1]) == L"--digest") {
    if (argc != 3) return Usage();
    const std::string digest = FileSha256(argv[2]);
    // An empty digest is how FileSha256 reports a package it could not read.
    if (digest.empty()) {
      std::fprintf(stderr, "task_plan: cannot read %s\n", WideToUtf8(argv[2]).c_str());
      return 2;
    }
    std::printf("%s\n", digest.c_str());
    return 0;
  }
  // Without options the plan is for a fresh install of all three components on 64-bit Windows.
  std::wstring installPath = kDefaultInstallPath;
  ComponentFlags components{true, true, true};
  bool is64 = true;
  std::wstring earlier;
  bool keepOld = false;
  for (int i = 2; i < argc; ++i) {
    const std::wstring option = argv[i];
    // The test for a following argument sends an option without its value to the usage text at the
    // end of the chain. The ++i consumes the value so that it is not read as an option.
    if (option == L"--earlier" && i + 1 < argc) {
      earlier = argv[++i];
    } else if (option == L"--keep-old") {
      keepOld = true;
    } else if (option == L"--install-path" && i + 1 < argc) {
      installPath = argv[++i];
    } else if (option == L"--components" && i + 1 < argc) {
      // The added commas make each name match only as a whole: "studio,assist" becomes
      // ",studio,assist,", which contains ",studio," and ",assist," but not ",unattend,". Unknown
      // names are ignored, and a component not named is switched off.
      const std::wstring chosen = L"," + std::wstring(argv[++i]) + L",";
      components = {chosen.find(L",studio,") != std::wstring::npos, chosen.find(L",assist,") != std::wstring::npos,
                    chosen.find(L",unattend,") != std::wstring::npos};
    } else if (option == L"--x64" || option == L"--x86") {
      // When both are given, the later one counts.
      is64 = option == L"--x64";
    } else {
      return Usage();
    }
  }
  std::string text;
  // An empty file is reported in the same way as one that cannot be read.
  if (!FileExistsW(argv[1]) || ReadWholeFile(argv[1], text) == 0) {
    std::fprintf(stderr, "task_plan: cannot read %s\n", WideToUtf8(argv[1]).c_str());
    return 2;
  }
  const std::optional<TaskFile> file = TaskFile::Parse(text);
  if (!file) {
    std::fprintf(stderr, "task_plan: %s is not one JSON object\n", WideToUtf8(argv[1]).c_str());
    return 2;
  }
  const std::optional<std::string> version = file->Version();
  // A file without a version sets an empty text here, while the line printed below says "(none)".
  SetPackageVersion(version.value_or(""));
  std::printf("task file %s, version %s, install folder %s, %s Windows, components%s%s%s\n",
              WideToUtf8(argv[1]).c_str(), version.value_or("(none)").c_str(), WideToUtf8(installPath).c_str(),
              is64 ? "64-bit" : "32-bit", components.studio ? " studio" : "", components.assist ? " assist" : "",
              components.unattend ? " unattend" : "");
  std::printf("%s\n", DigestLine(*file, is64).c_str());
  std::printf("%s\n", MirrorLines(*file, is64).c_str());
  const InstallRequest request{installPath, components, keepOld, "", SetupMode::kWizard};
  // These facts come from the options and the task file, not from the machine: naming a folder
  // with --earlier is what makes the plan an upgrade. The last one is true only if the list is an
  // array, so a malformed list does not count. The values are matched to the fields by position.
  const InstallFacts facts{earlier, !earlier.empty(), earlier, file->List(kInitComTaskList).isArray()};
  std::printf("install plan (%s):\n", earlier.empty() ? "a fresh install" : "an upgrade over the earlier release");
  int number = 0;
  for (const InstallStep& step : BuildInstallPlan(request, facts)) {
    std::printf("  %d. %s\n     undo: %s\n", ++number, step.what.c_str(), step.undo.c_str());
  }
  int exitCode = 0;
  PlanOperations operations(is64);
  // Each list is run on its own, the uninstall list too, so the output is not one continuous
  // install.
  for (const char* list : {kInitComTaskList, kInitTaskList, kInsTaskList, kEndTaskList, kUninstallTaskList}) {
    const Json::Value& tasks = file->List(list);
    // An absent list is left out without a message and does not affect the exit code.
    if (tasks.isNull()) continue;
    std::printf("%s:\n", list);
    if (!tasks.isArray()) {
      std::printf("  not a list: the dispatcher would fail it\n");
      // The loop goes on after a malformed list, so one run shows the problems of them all.
      exitCode = 1;
      continue;
    }
    // New for each list, so that positions of one list do not appear under the next.
    std::vector<int> progress;
    // The package the install downloads into a run folder of its own and holds until it is unpacked.
    HeldPackage package{{}, L"<downloaded data package>"};
    // RecordProgress and &progress belong together: the dispatcher hands the pointer back as the
    // callback's context.
    const std::string result =
        RunTaskList(operations, installPath, tasks, components, &RecordProgress, &progress, &package);
    std::string positions;
    for (int percent : progress) {
      // Each number brings its own leading space, so 50 and 100 print as "progress: 50 100".
      positions += ' ';
      positions += std::to_string(percent);
    }
    std::printf("  progress:%s\n  result: %s", positions.empty() ? " none" : positions.c_str(), result.c_str());
  }
  // Only 0 or 1 by now: unreadable and unparsable files have already returned 2.
  return exitCode;
}
