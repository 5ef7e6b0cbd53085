// The task file: named lists of declarative task entries, and the two documents of the same kind
// carried in the resources (the uninstall document and the module folder list).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

// Member names of the task file and of the uninstall document.
inline constexpr char kTaskFileVersion[] = "version";
inline constexpr char kTaskFilePackType[] = "pack_type";
inline constexpr char kTaskFileInfo[] = "info";
inline constexpr char kTaskFileMiniSize[] = "mini_size";
// Optional: {"x86": SHA-256, "x64": SHA-256} of the data packages, each 64 hexadecimal digits.
inline constexpr char kTaskFilePackageSha256[] = "package_sha256";
// Optional: {"x86": [address, ...], "x64": [address, ...]}: the https addresses each data package
// is downloaded from, in order, in place of its single address; used only beside its digest.
inline constexpr char kTaskFilePackageMirrors[] = "package_mirrors";
inline constexpr char kInitComTaskList[] = "init_com_task";
inline constexpr char kInitTaskList[] = "init_task";
inline constexpr char kInsTaskList[] = "ins_task";
inline constexpr char kEndTaskList[] = "end_task";
inline constexpr char kUninstallTaskList[] = "uninstall_task";
// Member of the module folder list holding the folders.
inline constexpr char kModuleFolderDirs[] = "MoudleDirs";

// The operations a task entry can name. Append only: the numbers are the table's order.
enum class TaskType {
  kKillExe,
  kStopService,
  kUninstService,
  kFileDel,
  kPathDel,
  kRegDel,
  kUnregSvr,
  kShortcutDel,
  kAutostartDel,
  kPathAdd,
  kUnzip,
  kInstService,
  kInstDriverService,
  kFileCopy,
  kFileRename,
  kFileExist,
  kPathExist,
  kRegAdd,
  kAutostartAdd,
  kRegSvr,
  kShortcutAdd,
  kShortcutAddStartMenu,
  kStartService,
  kRunExe,
  kConfig,
  kDelConfig,
  kCount,
};

// The type named by a task entry's "type" text, compared without regard to ASCII letter case;
// nullopt for any other text, which is how task files disable an entry ("ET_RUNEXE-").
std::optional<TaskType> ParseTaskType(std::string_view text);
// The type's name as task files spell it ("ET_KILLEXE", ..., "DEL_CONFIG").
const char* TaskTypeName(TaskType type);

// One entry of a task list. Every member is text: a missing or null member reads as "", a
// number or boolean as its JSON text, an array or object as "".
struct TaskEntry {
  std::string type;     // "type"
  std::string name;     // "name"
  std::string path;     // "path"
  std::string pathSrc;  // "path_Src"
  std::string pathDst;  // "path_Dst"
  std::string value;    // "Value"
  std::string section;  // "section"
  std::string key;      // "key"
  std::string val;      // "val"

  // The entry of a list element; nullopt when the element is not a JSON object (such elements
  // are skipped and count as done).
  static std::optional<TaskEntry> FromJson(const Json::Value& element);

  // The operation, or nullopt when the type is unknown or disabled.
  std::optional<TaskType> Type() const { return ParseTaskType(type); }
};

// What a task file says about the SHA-256 of the data package of one bitness.
struct PackageDigest {
  enum class State {
    kAbsent,     // no "package_sha256", or none for this bitness: the package is not checked
    kNamed,      // sha256 holds it
    kMalformed,  // present but unusable: problem says why; the package is not checked
  };
  State state = State::kAbsent;
  std::string sha256;   // 64 lower-case hexadecimal digits when named
  std::string problem;  // for the log when malformed
};

// What a task file says about the addresses of the data package of one bitness.
struct PackageMirrorList {
  enum class State {
    kAbsent,   // no "package_mirrors", or none for this bitness: the package's single address
    kUsed,     // urls holds the addresses, in order
    kIgnored,  // present but unusable (problem says why): the package's single address
  };
  State state = State::kAbsent;
  std::vector<std::string> urls;
  std::string problem;  // for the log when ignored
};

// A parsed task file or uninstall document. The lists stay parsed JSON arrays: the dispatcher
// walks them itself.
class TaskFile {
 public:
  // The document of the text; nullopt when it does not parse completely or is not a JSON object.
  static std::optional<TaskFile> Parse(const std::string& text);
  static std::optional<TaskFile> FromJson(Json::Value root);

  // "version", when it is a string.
  std::optional<std::string> Version() const;
  // "info"."mini_size", when "info" is an object and the member a string.
  std::optional<std::string> MiniSize() const;
  // "package_sha256"."x64" (x64) or ."x86" (otherwise).
  PackageDigest PackageSha256(bool x64) const;
  // "package_mirrors"."x64" (x64) or ."x86" (otherwise): a list of one or more https addresses
  // ("https://" and a host). It is used only when the same package's digest is named, which then
  // authenticates the bytes whatever host served them; a member that is not an object, an entry
  // that is not such a list, or a list without the digest is ignored.
  PackageMirrorList PackageMirrors(bool x64) const;
  // The named list member as parsed (null when missing); whether it is an array is the caller's test.
  const Json::Value& List(const char* member) const;
  // True when the named member is present and a JSON array.
  bool HasList(const char* member) const { return List(member).isArray(); }
  const Json::Value& Root() const { return m_root; }

 private:
  explicit TaskFile(Json::Value root) : m_root(std::move(root)) {}
  Json::Value m_root;
};

// The resource list of built-in module folders to remove before an install.
struct ModuleFolderList {
  std::string version;            // "Version"
  std::vector<std::string> dirs;  // "MoudleDirs" as text, untrimmed, in order; empty when missing

  // nullopt when the text does not parse completely or is not a JSON object.
  static std::optional<ModuleFolderList> Parse(const std::string& text);
};
