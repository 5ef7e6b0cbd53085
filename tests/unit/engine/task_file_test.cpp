// Tests of the task file model: type names, entry members, documents and the module folder list.
#include "engine/task_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "util/json_utils.h"

using testing::ElementsAre;

namespace {

// A task file as releases carry them: tab-indented, CRLF line ends, Chinese names.
const char kSampleTaskFile[] =
    "{\r\n"
    "\t\"version\": \"2026.1.0\",\r\n"
    "\t\"pack_type\": \"ALL\",\r\n"
    "\t\"info\": {\"name\": \"QOR\", \"desc\": \"\", \"mini_size\": \"2799\", \"dtime\": \"\"},\r\n"
    "\t\"init_task\": [\r\n"
    "\t\t{\"type\": \"ET_KILLEXE\", \"name\": \"RPAStudio\", \"path\": \"\\\\Studio-X64\\\\RPAStudio.exe\"},\r\n"
    "\t\t{\"type\": \"ET_PATHDEL\", \"name\": \"Robot\", \"path\": \"\\\\Robot\"}\r\n"
    "\t],\r\n"
    "\t\"ins_task\": [\r\n"
    "\t\t{\"type\": \"ET_UNZIP\", \"name\": \"sysinstall\", \"path_Src\": \"\\\\..\\\\RPASetupData.rbz\", "
    "\"path_Dst\": \"\"}\r\n"
    "\t],\r\n"
    "\t\"end_task\": [\r\n"
    "\t\t{\"type\": \"ET_SHORTCUTADD\", \"name\": \"QOR\xE5\x89\x8D\xE5\x8F\xB0\", \"path\": "
    "\"\\\\QORAssistStartPro.exe\"},\r\n"
    "\t\t{\"name\": \"QORStudio\", \"path\": \"\\\\Studio\\\\QORStudio.exe\", \"type\": \"ET_RUNEXE-\"}\r\n"
    "\t],\r\n"
    "\t\"bug_info\": [{\"info\": \"bug1\"}]\r\n"
    "}\r\n";

// Exercises the task model from its smallest piece upwards: type names map to enum values, list
// elements become entries with text members, whole documents give versions, lists and package
// digests, and a module folder list is read. Input is literal JSON, so a rule stands next to its
// expectation. Rejected input shows up as an empty optional, an empty text or a malformed state
// with a message. The type name test runs up to kCount, so an enum value added before it is
// covered without a change here.
TEST(TaskTypeTest, EveryNameMatchesWithoutRegardToCase) {
  for (int i = 0; i < static_cast<int>(TaskType::kCount); ++i) {
    const auto type = static_cast<TaskType>(i);
    std::string name = TaskTypeName(type);
    EXPECT_EQ(ParseTaskType(name), type) << name;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(ParseTaskType(name), type) << name;
  }
}

// Matching ignores ASCII case but takes the whole text: a trailing "-" or space, or a mere
// beginning such as "ET_SHORTCUTADD_START", gives no type. Nor is a prefix supplied or dropped, so
// "DEL_CONFIG" matches and "ET_DEL_CONFIG" does not.
TEST(TaskTypeTest, DisabledAndUnknownTypesMatchNothing) {
  struct Case {
    const char* text;
    std::optional<TaskType> expected;
  } cases[] = {
      {"et_killexe", TaskType::kKillExe},     {"Et_ShortCutAdd_Start_Menu", TaskType::kShortcutAddStartMenu},
      {"DEL_CONFIG", TaskType::kDelConfig},   {"ET_RUNEXE-", std::nullopt},
      {"ET_RUNEXE ", std::nullopt},           {"ET_DEL_CONFIG", std::nullopt},
      {"ET_SHORTCUTADD_START", std::nullopt}, {"", std::nullopt},
      {"ET_K\xC4\xB0LLEXE", std::nullopt},  // a dotted capital I is no ASCII letter
  };
  for (const Case& c : cases) EXPECT_EQ(ParseTaskType(c.text), c.expected) << c.text;
}

// Scalars become their text, so 5 reads as "5" and true as "true", while null, arrays and objects
// read as "". Member names are case-sensitive: the array in "Value" gives "", and the text in
// "value" is not used in its place.
TEST(TaskEntryTest, MembersReadAsText) {
  const Json::Value element = ParseJson(R"({
    "type": "ET_CONFIG", "name": null, "path": 5, "path_Src": true, "path_Dst": 2.5,
    "Value": ["x"], "value": "lower-case member is not Value", "section": {"a": 1},
    "key": "Watch", "val": -1})");
  const std::optional<TaskEntry> entry = TaskEntry::FromJson(element);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->type, "ET_CONFIG");
  EXPECT_EQ(entry->Type(), TaskType::kConfig);
  EXPECT_EQ(entry->name, "");
  EXPECT_EQ(entry->path, "5");
  EXPECT_EQ(entry->pathSrc, "true");
  EXPECT_EQ(entry->pathDst, "2.5");
  EXPECT_EQ(entry->value, "");
  EXPECT_EQ(entry->section, "");
  EXPECT_EQ(entry->key, "Watch");
  EXPECT_EQ(entry->val, "-1");
}

// Of the six elements two are objects, and just those become entries. The second keeps its type as
// written, "et_pathadd", because FromJson stores the text and leaves matching to Type().
TEST(TaskEntryTest, ListElementsThatAreNotObjectsAreNoEntries) {
  const Json::Value list = ParseJson(R"([{"type": "ET_KILLEXE", "name": "RPAStudio"}, 5, "ET_KILLEXE",
                                          [], null, {"type": "et_pathadd", "path": "\\Robot"}])");
  std::vector<std::string> names;
  for (const Json::Value& element : list) {
    if (const auto entry = TaskEntry::FromJson(element)) names.push_back(entry->type);
  }
  EXPECT_THAT(names, ElementsAre("ET_KILLEXE", "et_pathadd"));
}

TEST(TaskFileTest, ReadsAReleaseTaskFile) {
  const std::optional<TaskFile> file = TaskFile::Parse(kSampleTaskFile);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->Version(), "2026.1.0");
  EXPECT_EQ(file->MiniSize(), "2799");
  // The sample has no such list, and HasList tells this apart from a list that is present.
  EXPECT_FALSE(file->HasList(kInitComTaskList));
  ASSERT_TRUE(file->HasList(kInitTaskList));
  ASSERT_TRUE(file->HasList(kInsTaskList));
  ASSERT_TRUE(file->HasList(kEndTaskList));
  EXPECT_EQ(file->List(kInitTaskList).size(), 2u);

  const auto unzip = TaskEntry::FromJson(file->List(kInsTaskList)[0]);
  ASSERT_TRUE(unzip.has_value());
  EXPECT_EQ(unzip->Type(), TaskType::kUnzip);
  // Escaping is undone twice: four backslashes in the C++ literal are two in the JSON text and one
  // in the path, which thus begins with a single backslash.
  EXPECT_EQ(unzip->pathSrc, "\\..\\RPASetupData.rbz");
  EXPECT_EQ(unzip->pathDst, "");

  const auto shortcut = TaskEntry::FromJson(file->List(kEndTaskList)[0]);
  ASSERT_TRUE(shortcut.has_value());
  // The bytes after "QOR" are UTF-8, and the name must come through unchanged.
  EXPECT_EQ(shortcut->name, "QOR\xE5\x89\x8D\xE5\x8F\xB0");
  // The type "ET_RUNEXE-" makes the entry disabled, not invalid: it still parses, but Type() is
  // empty. It also has "type" as its last member, so the order of members does not matter.
  const auto disabled = TaskEntry::FromJson(file->List(kEndTaskList)[1]);
  ASSERT_TRUE(disabled.has_value());
  EXPECT_FALSE(disabled->Type().has_value());
}

// Unlike entry members, document members are not converted to text: the numbers 2026 and 2799
// count as no value. HasList demands an array, while List hands back whatever is there, the string
// "x" or null for a missing member, so callers should ask HasList first.
TEST(TaskFileTest, OptionalMembersHaveTheirTypesChecked) {
  const auto file = TaskFile::Parse(R"({"version": 2026, "info": {"mini_size": 2799}, "ins_task": "x"})");
  ASSERT_TRUE(file.has_value());
  EXPECT_FALSE(file->Version().has_value());
  EXPECT_FALSE(file->MiniSize().has_value());
  EXPECT_FALSE(file->HasList(kInsTaskList));
  EXPECT_TRUE(file->List(kInsTaskList).isString());
  EXPECT_TRUE(file->List(kEndTaskList).isNull());
}

// An absent digest and a malformed one are separate states. No member, null, or a digest for the
// other bitness alone is kAbsent; a value that is present but unusable is kMalformed, with a
// message naming the member at fault.
TEST(TaskFileTest, PackageDigestsAreNamedPerBitnessAndCheckedForForm) {
  const std::string hex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  // The same digits in upper case; the table expects them back in lower case, so the result can be
  // compared as plain text.
  const std::string upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  using State = PackageDigest::State;
  const struct {
    const char* name;
    // Raw JSON, so a case can supply an object, a number inside it or a bare string.
    std::string member;  // the "package_sha256" text, "" for none
    bool x64;
    State state;
    std::string sha256;
    std::string problem;
  } cases[] = {
      {"none", "", true, State::kAbsent, "", ""},
      {"x64", R"({"x86": "00", "x64": ")" + hex + R"("})", true, State::kNamed, hex, ""},
      {"upper case", R"({"x86": ")" + upper + R"("})", false, State::kNamed, hex, ""},
      {"only the other bitness", R"({"x64": ")" + hex + R"("})", false, State::kAbsent, "", ""},
      {"null for this bitness", R"({"x86": null})", false, State::kAbsent, "", ""},
      {"one digit short", R"({"x64": ")" + hex.substr(1) + R"("})", true, State::kMalformed, "",
       "package_sha256.x64 is not 64 hexadecimal digits"},
      {"not hexadecimal", R"({"x64": "z)" + hex.substr(1) + R"("})", true, State::kMalformed, "",
       "package_sha256.x64 is not 64 hexadecimal digits"},
      {"a number", R"({"x86": 12})", false, State::kMalformed, "", "package_sha256.x86 is not 64 hexadecimal digits"},
      {"one text for both", "\"" + hex + "\"", true, State::kMalformed, "", "package_sha256 is not an object"},
  };
  for (const auto& c : cases) {
    // Without a member the text is {"version": "1"}; the number case gives {"version": "1",
    // "package_sha256": {"x86": 12}}.
    const std::string text =
        R"({"version": "1")" + (c.member.empty() ? std::string() : R"(, "package_sha256": )" + c.member) + "}";
    const auto file = TaskFile::Parse(text);
    // The document parses in every case, the malformed ones included: a bad digest is reported by
    // PackageSha256 and does not reject the file.
    ASSERT_TRUE(file.has_value()) << c.name;
    const PackageDigest digest = file->PackageSha256(c.x64);
    EXPECT_EQ(digest.state, c.state) << c.name;
    EXPECT_EQ(digest.sha256, c.sha256) << c.name;
    EXPECT_EQ(digest.problem, c.problem) << c.name;
  }
}

// A mirror list is used only as a list of https addresses beside the same package's digest;
// anything else is ignored (the package's single address is used) and says why.
TEST(TaskFileTest, ReadsThePackagesMirrorListOnlyBesideItsDigest) {
  using State = PackageMirrorList::State;
  const std::string digest = R"("package_sha256": {"x64": ")" + std::string(64, 'a') + R"("})";
  const std::vector<std::string> two = {"https://a.example/p.rbz", "HTTPS://b.example:8443/p.rbz"};
  const struct {
    const char* name;
    std::string members;
    bool x64;
    State state;
    std::vector<std::string> urls;
    std::string problem;
  } cases[] = {
      {"none", digest, true, State::kAbsent, {}, ""},
      {"two addresses in order", digest + R"(, "package_mirrors": {"x64": [")" + two[0] + R"(", ")" + two[1] + R"("]})",
       true, State::kUsed, two, ""},
      {"none for this bitness",
       digest + R"(, "package_mirrors": {"x64": ["https://a.example/p.rbz"]})",
       false,
       State::kAbsent,
       {},
       ""},
      {"without the digest",
       R"("package_mirrors": {"x64": ["https://a.example/p.rbz"]})",
       true,
       State::kIgnored,
       {},
       "package_mirrors.x64 is not used without package_sha256.x64"},
      {"a plain-text address",
       digest + R"(, "package_mirrors": {"x64": ["https://a.example/p", "http://b/p"]})",
       true,
       State::kIgnored,
       {},
       "package_mirrors.x64[1] is not an https address"},
      {"an address without a host",
       digest + R"(, "package_mirrors": {"x64": ["https:///p"]})",
       true,
       State::kIgnored,
       {},
       "package_mirrors.x64[0] is not an https address"},
      {"a number",
       digest + R"(, "package_mirrors": {"x64": [7]})",
       true,
       State::kIgnored,
       {},
       "package_mirrors.x64[0] is not an https address"},
      {"an empty list",
       digest + R"(, "package_mirrors": {"x64": []})",
       true,
       State::kIgnored,
       {},
       "package_mirrors.x64 is not a list of addresses"},
      {"one address for both",
       digest + R"(, "package_mirrors": "https://a.example/p.rbz")",
       true,
       State::kIgnored,
       {},
       "package_mirrors is not an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = TaskFile::Parse(R"({"version": "1", )" + c.members + "}");
    ASSERT_TRUE(file.has_value());
    const PackageMirrorList mirrors = file->PackageMirrors(c.x64);
    EXPECT_EQ(mirrors.state, c.state);
    EXPECT_EQ(mirrors.urls, c.urls);
    EXPECT_EQ(mirrors.problem, c.problem);
  }
}

TEST(TaskFileTest, DocumentsThatAreNotObjectsAreRejected) {
  EXPECT_FALSE(TaskFile::Parse("[{\"type\": \"ET_KILLEXE\"}]").has_value());
  // The first 200 characters end inside the first init_task entry, so the JSON is incomplete.
  EXPECT_FALSE(TaskFile::Parse(std::string(kSampleTaskFile, 200)).has_value());
  EXPECT_FALSE(TaskFile::Parse("").has_value());
  // Valid JSON, but a string at the top level.
  EXPECT_FALSE(TaskFile::Parse("\"version\"").has_value());
  // A file cut after its first list and spliced with the rest of another: only its first list,
  // the one that removes the earlier installation, would run.
  EXPECT_FALSE(TaskFile::Parse(R"({"version":"2026.1.0","init_task":[{"type":"ET_PATHDEL","path":"\\Robot"}]})"
                               R"("ins_task":[{"type":"ET_UNZIP","name":"sysinstall"}]})")
                   .has_value());
}

// The uninstall list is reached through the same TaskFile interface as the installation lists,
// under its own list name.
TEST(TaskFileTest, ReadsTheUninstallDocument) {
  const auto file = TaskFile::Parse(R"({"version": "2026.1.0", "pack_type": "ALL", "info": {"name": "QOR"},
      "uninstall_task": [{"type": "ET_REGDEL", "name": "VUD2020", "path": "SOFTWARE\\VUD2020"}],
      "bug_info": []})");
  ASSERT_TRUE(file.has_value());
  ASSERT_TRUE(file->HasList(kUninstallTaskList));
  const auto entry = TaskEntry::FromJson(file->List(kUninstallTaskList)[0]);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->Type(), TaskType::kRegDel);
  EXPECT_EQ(entry->path, "SOFTWARE\\VUD2020");
}

// Folder entries are neither trimmed nor filtered: surrounding spaces and the empty text stay, and
// the number 7 becomes "7". The key must be spelled "MoudleDirs" as here, since that is the member
// the parser looks up.
TEST(ModuleFolderListTest, KeepsEntriesAsWritten) {
  const auto list = ModuleFolderList::Parse(R"({"Version": "1.0", "Desc": "\u5220\u9664",
      "MoudleDirs": ["\\Python\\Lib\\zorv", " \\Python\\Lib\\uiautomation ", "", 7]})");
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->version, "1.0");
  EXPECT_THAT(list->dirs, ElementsAre("\\Python\\Lib\\zorv", " \\Python\\Lib\\uiautomation ", "", "7"));

  // A missing folder list still gives a valid document with no folders, whereas a top level that
  // is not an object is rejected.
  const auto withoutDirs = ModuleFolderList::Parse(R"({"Version": "1.0"})");
  ASSERT_TRUE(withoutDirs.has_value());
  EXPECT_TRUE(withoutDirs->dirs.empty());
  EXPECT_FALSE(ModuleFolderList::Parse("[\"\\\\Python\"]").has_value());
}

}  // namespace
