// The task file: named lists of declarative task entries, and the documents of the same kind.
#include "engine/task_file.h"

#include <cstring>
#include <string>
#include <utility>

#include "net/sha256.h"
#include "util/json_utils.h"

namespace {

// Turns JSON text into typed views of task files and module folder lists, and maps task type names
// to enum values. Parsing admits only a JSON object as root, and the accessors rely on that when
// they look members up. Lists are handed out as parsed JSON, and their elements become entries
// through TaskEntry::FromJson, whose type text is resolved later against this table. The table is
// indexed by the enum value, so both must keep the same order.
constexpr std::array<const char*, static_cast<size_t>(TaskType::kCount)> kTaskTypeNames = {
    "ET_KILLEXE",
    "ET_STOPSERVICE",
    "ET_UNINSTSERVICE",
    "ET_FILEDEL",
    "ET_PATHDEL",
    "ET_REGDEL",
    "ET_UNREGSVR",
    "ET_SHORTCUTDEL",
    "ET_AUTOSTARTDEL",
    "ET_PATHADD",
    "ET_UNZIP",
    "ET_INSTSERVICE",
    "ET_INSTDRIVERSERVICE",
    "ET_FILECOPY",
    "ET_FILERENAME",
    "ET_FILEEXIST",
    "ET_PATHEXIST",
    "ET_REGADD",
    "ET_AUTOSTARTADD",
    "ET_REGSVR",
    "ET_SHORTCUTADD",
    "ET_SHORTCUTADD_START_MENU",
    "ET_STARTSERVICE",
    "ET_RUNEXE",
    "ET_CONFIG",
    "DEL_CONFIG",
};
// The array takes its size from kCount, so a new enumerator trips this check until the number is
// raised. Add its name at the matching position as well.
static_assert(kTaskTypeNames.size() == 26, "every task type has a name");

char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The length test keeps the indexing in range and also rejects a disabled name: "ET_RUNEXE-" has
// 10 characters, "ET_RUNEXE" 9.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// Static, so the reference List returns for a missing member stays valid after the call.
const Json::Value& NullValue() {
  static const Json::Value null;
  return null;
}

}  // namespace

// The matching index is the enum value: "et_unzip" matches entry 10, which is kUnzip. The text is
// not trimmed, so a stray space makes it unknown.
std::optional<TaskType> ParseTaskType(std::string_view text) {
  for (size_t i = 0; i < kTaskTypeNames.size(); ++i) {
    if (EqualsIgnoringAsciiCase(text, kTaskTypeNames[i])) return static_cast<TaskType>(i);
  }
  return std::nullopt;
}

const char* TaskTypeName(TaskType type) {
  // A negative value turns into a huge index here, so the one bound check covers both ends; kCount
  // also yields "".
  const auto index = static_cast<size_t>(type);
  return index < kTaskTypeNames.size() ? kTaskTypeNames[index] : "";
}

// An unknown type still gives an entry; only Type() reports it. Member names are case-sensitive,
// and "Value" and "val" are separate fields.
std::optional<TaskEntry> TaskEntry::FromJson(const Json::Value& element) {
  if (!element.isObject()) return std::nullopt;
  TaskEntry entry;
  entry.type = JsonMemberText(element, "type");
  entry.name = JsonMemberText(element, "name");
  entry.path = JsonMemberText(element, "path");
  entry.pathSrc = JsonMemberText(element, "path_Src");
  entry.pathDst = JsonMemberText(element, "path_Dst");
  entry.value = JsonMemberText(element, "Value");
  entry.section = JsonMemberText(element, "section");
  entry.key = JsonMemberText(element, "key");
  entry.val = JsonMemberText(element, "val");
  return entry;
}

std::optional<TaskFile> TaskFile::Parse(const std::string& text) {
  std::optional<Json::Value> root = TryParseJson(text);
  if (!root) return std::nullopt;
  return FromJson(std::move(*root));
}

std::optional<TaskFile> TaskFile::FromJson(Json::Value root) {
  if (!root.isObject()) return std::nullopt;
  return TaskFile(std::move(root));
}

std::optional<std::string> TaskFile::Version() const {
  const Json::Value& version = m_root[kTaskFileVersion];
  if (!version.isString()) return std::nullopt;
  return version.asString();
}

std::optional<std::string> TaskFile::MiniSize() const {
  const Json::Value& info = m_root[kTaskFileInfo];
  // The object test must come first, because jsoncpp refuses a lookup by name on a string or
  // number.
  if (!info.isObject() || !info[kTaskFileMiniSize].isString()) return std::nullopt;
  return info[kTaskFileMiniSize].asString();
}

PackageDigest TaskFile::PackageSha256(bool x64) const {
  PackageDigest digest;
  // Unlike operator[], find tells a missing member from one that is present but null: the first is
  // absent, the second malformed. The end pointer leaves out the terminator, 15 - 1 = 14
  // characters.
  const Json::Value* member =
      m_root.find(kTaskFilePackageSha256, kTaskFilePackageSha256 + sizeof kTaskFilePackageSha256 - 1);
  if (member == nullptr) return digest;
  if (!member->isObject()) {
    digest.state = PackageDigest::State::kMalformed;
    digest.problem = std::string(kTaskFilePackageSha256) + " is not an object";
    return digest;
  }
  const Json::Value& value = (*member)[x64 ? "x64" : "x86"];
  if (value.isNull()) return digest;
  if (!value.isString() || !IsSha256Hex(value.asString())) {
    digest.state = PackageDigest::State::kMalformed;
    digest.problem = std::string(kTaskFilePackageSha256) + (x64 ? ".x64" : ".x86") + " is not 64 hexadecimal digits";
    return digest;
  }
  digest.state = PackageDigest::State::kNamed;
  // Lower-cased so that the same digest always has one spelling, whichever case the file uses.
  for (const char c : value.asString()) digest.sha256 += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return digest;
}

PackageMirrorList TaskFile::PackageMirrors(bool x64) const {
  PackageMirrorList mirrors;
  const Json::Value* member =
      m_root.find(kTaskFilePackageMirrors, kTaskFilePackageMirrors + sizeof kTaskFilePackageMirrors - 1);
  if (member == nullptr) return mirrors;
  const std::string name = std::string(kTaskFilePackageMirrors) + (x64 ? ".x64" : ".x86");
  auto ignored = [&](const std::string& problem) {
    mirrors.state = PackageMirrorList::State::kIgnored;
    mirrors.problem = problem;
    mirrors.urls.clear();
    return mirrors;
  };
  if (!member->isObject()) return ignored(std::string(kTaskFilePackageMirrors) + " is not an object");
  const Json::Value& list = (*member)[x64 ? "x64" : "x86"];
  if (list.isNull()) return mirrors;
  if (!list.isArray() || list.empty()) return ignored(name + " is not a list of addresses");
  constexpr char kHttps[] = "https://";
  for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
    const std::string url = list[i].isString() ? list[i].asString() : std::string();
    const bool https = url.size() > sizeof kHttps - 1 && _strnicmp(url.c_str(), kHttps, sizeof kHttps - 1) == 0 &&
                       url[sizeof kHttps - 1] != '/';
    if (!https) return ignored(name + "[" + std::to_string(i) + "] is not an https address");
    mirrors.urls.push_back(url);
  }
  if (PackageSha256(x64).state != PackageDigest::State::kNamed) {
    return ignored(name + " is not used without " + kTaskFilePackageSha256 + (x64 ? ".x64" : ".x86"));
  }
  mirrors.state = PackageMirrorList::State::kUsed;
  return mirrors;
}

// The reference points into m_root or to the shared null, so do not keep it beyond the life of
// this TaskFile.
const Json::Value& TaskFile::List(const char* member) const {
  const Json::Value* list = m_root.find(member, member + std::char_traits<char>::length(member));
  return list != nullptr ? *list : NullValue();
}

std::optional<ModuleFolderList> ModuleFolderList::Parse(const std::string& text) {
  const std::optional<Json::Value> root = TryParseJson(text);
  if (!root || !root->isObject()) return std::nullopt;
  ModuleFolderList list;
  list.version = JsonMemberText(*root, "Version");
  const Json::Value& dirs = (*root)[kModuleFolderDirs];
  if (dirs.isArray()) {
    // Elements that are not text are kept in their converted form rather than skipped, so dirs
    // matches the array in count and order.
    for (const Json::Value& dir : dirs) list.dirs.push_back(JsonValueText(dir));
  }
  return list;
}
