// Tests of the task documents the program carries: the uninstall lists and the module folder list.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "engine/dispatcher.h"
#include "engine/task_file.h"
#include "resource_ids.h"
#include "util/resource_text.h"

namespace {

// Parses the task documents embedded in the program as resources and compares versions, list sizes
// and selected entries with fixed expectations. Two helpers walk a list through
// TaskEntry::FromJson: one tallies entries by the name of their parsed type, the other looks for
// an entry with a given type text and value. Adding or removing an entry in an embedded document
// therefore needs the matching number changed here.
std::map<std::string, int> TypeCounts(const Json::Value& list) {
  std::map<std::string, int> counts;
  for (const Json::Value& element : list) {
    const std::optional<TaskEntry> entry = TaskEntry::FromJson(element);
    if (entry && entry->Type()) ++counts[TaskTypeName(*entry->Type())];
  }
  return counts;
}

// Compares the type as written, including case, whereas TypeCounts goes through the parsed type.
// Passing "name" selects the name; other member texts select the path.
bool Deletes(const Json::Value& list, const char* type, const char* member, const std::string& value) {
  for (const Json::Value& element : list) {
    const std::optional<TaskEntry> entry = TaskEntry::FromJson(element);
    if (!entry || entry->type != type) continue;
    if ((std::string(member) == "name" ? entry->name : entry->path) == value) return true;
  }
  return false;
}

TEST(TaskDocumentsTest, TheUninstallDocument) {
  const std::optional<TaskFile> document = TaskFile::Parse(ReadResourceText("CONFIG", IDR_UNINSTALL_TASKS));
  ASSERT_TRUE(document.has_value());
  EXPECT_EQ(document->Version(), "2026.1.0");
  const Json::Value& list = document->List(kUninstallTaskList);
  ASSERT_TRUE(list.isArray());
  // The counts below also add up to 138. TypeCounts skips elements without a recognised type, so a
  // disabled or misspelt entry would show as a gap between the two.
  EXPECT_EQ(list.size(), 138u);
  EXPECT_EQ(TypeCounts(list), (std::map<std::string, int>{{"ET_KILLEXE", 56},
                                                          {"ET_SHORTCUTDEL", 35},
                                                          {"ET_STOPSERVICE", 12},
                                                          {"ET_UNINSTSERVICE", 12},
                                                          {"ET_REGDEL", 12},
                                                          {"ET_FILEDEL", 6},
                                                          {"ET_PATHDEL", 3},
                                                          {"ET_UNREGSVR", 1},
                                                          {"ET_AUTOSTARTDEL", 1}}));
  EXPECT_TRUE(Deletes(list, "ET_REGDEL", "path", "SOFTWARE\\VUD2020"));
  EXPECT_TRUE(
      Deletes(list, "ET_REGDEL", "path",
              "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{6C2E4A10-3B7F-4D95-9E21-7A58C0F3B164}"));
  for (const char* name : {"KXRPAStudioLauncher", "KXRPARobotLauncher", "QOR.pro", "Kx-RPA.pro"}) {
    EXPECT_TRUE(Deletes(list, "ET_REGDEL", "name", name)) << name;
  }
  for (const char* folder : {"\\AppManager", "\\Robot", "\\Studio-X64"}) {
    EXPECT_TRUE(Deletes(list, "ET_PATHDEL", "path", folder)) << folder;
  }
}

TEST(TaskDocumentsTest, TheOlderUninstallDocumentAndTheModuleFolders) {
  const std::optional<TaskFile> older = TaskFile::Parse(ReadResourceText("CONFIG", IDR_UNINSTALL_TASKS_2023));
  ASSERT_TRUE(older.has_value());
  EXPECT_EQ(older->Version(), "2023.1.0");
  EXPECT_EQ(older->List(kUninstallTaskList).size(), 103u);

  const std::optional<ModuleFolderList> modules = ModuleFolderList::Parse(ReadResourceText("CONFIG", IDR_MODULE_DIRS));
  ASSERT_TRUE(modules.has_value());
  EXPECT_EQ(modules->version, "1.0");
  // Fatal because the following lines index the first two folders.
  ASSERT_EQ(modules->dirs.size(), 162u);
  EXPECT_EQ(modules->dirs[0], "\\Python\\Lib\\zorv");
  EXPECT_EQ(modules->dirs[1], "\\Python\\Lib\\uiautomation");
  // The first two folders lie directly under Lib, the remaining 160 must lie under site-packages.
  // With position 0, rfind tries just the start of the string and returns 0 for a prefix match,
  // npos otherwise.
  for (size_t i = 2; i < modules->dirs.size(); ++i) {
    EXPECT_EQ(modules->dirs[i].rfind("\\Python\\Lib\\site-packages\\", 0), 0u) << modules->dirs[i];
  }
}

}  // namespace
