// Tests of the install folder's access lists: what they let a member of Users do, judged over their
// entries, and setting them through a handle.
#include "engine/folder_access.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "stop_request.h"
#include "temp_folder.h"
#include "util/no_follow.h"

namespace {

constexpr BYTE kFilesOnly = OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE;

AccessList Unprotected(std::vector<AccessEntry> entries) { return AccessList{false, std::move(entries)}; }

// How the lists reach the objects below a folder: a subfolder and a file in it, and a file in
// that subfolder, given the folder's own list.
TEST(FolderAccessRuleTest, ListsPassDownAsTheirInheritanceFlagsSay) {
  const AccessList folder =
      Unprotected({{AccessTrustee::kUsers, kModifyAccess, kInheritToAll},
                   {AccessTrustee::kSystem, kFullControl, 0},
                   {AccessTrustee::kAdministrators, kFullControl, kFilesOnly},
                   {AccessTrustee::kEveryone, FILE_GENERIC_READ, CONTAINER_INHERIT_ACE | NO_PROPAGATE_INHERIT_ACE}});
  const AccessList subfolder = FinalList(folder, true, nullptr);
  EXPECT_EQ(subfolder, Unprotected({{AccessTrustee::kUsers, kModifyAccess, kInheritToAll},
                                    {AccessTrustee::kAdministrators, kFullControl, kFilesOnly},
                                    {AccessTrustee::kEveryone, FILE_GENERIC_READ, 0}}));
  EXPECT_EQ(FinalList(folder, false, nullptr), Unprotected({{AccessTrustee::kUsers, kModifyAccess, 0},
                                                            {AccessTrustee::kAdministrators, kFullControl, 0}}));
  EXPECT_EQ(FinalList(subfolder, false, nullptr), Unprotected({{AccessTrustee::kUsers, kModifyAccess, 0},
                                                               {AccessTrustee::kAdministrators, kFullControl, 0}}));
  // A protected list keeps nothing of its parent; an unprotected one adds the parent's after its own.
  const AccessList administered = AdministeredFolderAccess();
  EXPECT_EQ(FinalList(folder, true, &administered), administered);
  const AccessList own = Unprotected({{AccessTrustee::kSystem, kFullControl, 0}});
  EXPECT_EQ(FinalList(folder, false, &own).entries.size(), 3u);
}

TEST(FolderAccessRuleTest, WhatAMemberOfUsersMayDo) {
  const AccessList administered = AdministeredFolderAccess();
  const AccessList granted = WithEntry(administered, UsersModifyEntry());
  const AccessList fullControl = WithEntry(administered, {AccessTrustee::kUsers, GENERIC_ALL, kInheritToAll});
  const AccessList nothing = Unprotected({});
  struct Case {
    const char* name;
    AccessList object;
    AccessList folder;
    UsersRights expected;  // read, write, execute, remove, changeAccess, takeOwnership
  };
  const Case cases[] = {
      {"in an administered folder",
       FinalList(administered, false, nullptr),
       administered,
       {true, false, true, false, false, false}},
      {"in a granted folder", FinalList(granted, false, nullptr), granted, {true, true, true, true, false, false}},
      {"granted full control",
       FinalList(fullControl, false, nullptr),
       fullControl,
       {true, true, true, true, true, true}},
      // A file Users cannot touch goes all the same when they may delete the folder's entries.
      {"read only, in a folder granting delete-child",
       Unprotected({{AccessTrustee::kUsers, kReadExecuteAccess, 0}}),
       Unprotected({{AccessTrustee::kUsers, FILE_DELETE_CHILD, 0}}),
       {true, false, true, true, false, false}},
      {"granted to Everyone",
       Unprotected({{AccessTrustee::kEveryone, FILE_GENERIC_WRITE, 0}}),
       nothing,
       {false, true, false, false, false, false}},
      {"granted to the administrators alone",
       Unprotected({{AccessTrustee::kAdministrators, kFullControl, 0}}),
       nothing,
       {}},
      {"an inherit-only entry", Unprotected({{AccessTrustee::kUsers, kFullControl, kFilesOnly}}), nothing, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RightsOfUsers(c.object, c.folder), c.expected) << c.name;
  }
  EXPECT_TRUE(RightsOfUsers(FinalList(fullControl, false, nullptr), fullControl).replace());
  EXPECT_FALSE(RightsOfUsers(FinalList(administered, false, nullptr), administered).replace());
}

TEST(FolderAccessRuleTest, AGrantReplacesTheTrusteesEntries) {
  const AccessList earlier = WithEntry(AdministeredFolderAccess(), {AccessTrustee::kUsers, GENERIC_ALL, kInheritToAll});
  const AccessList granted = WithEntry(earlier, UsersModifyEntry());
  EXPECT_TRUE(granted.isProtected);
  ASSERT_EQ(granted.entries.size(), 3u);
  EXPECT_EQ(granted.entries.back(), UsersModifyEntry());
  EXPECT_EQ(granted.entries[0].trustee, AccessTrustee::kAdministrators);
}

class FolderAccessTest : public TempFolderTest {
 protected:
  void TearDown() override {
    SetAccessListRecorder(nullptr);
    TempFolderTest::TearDown();
  }
};

TEST_F(FolderAccessTest, ListsAreSetThroughTheHandleAndHeardAsSet) {
  std::vector<std::pair<std::wstring, AccessList>> heard;
  SetAccessListRecorder([&](const std::wstring& path, const AccessList& list, bool isGrant) {
    heard.emplace_back(path + (isGrant ? L" grant" : L""), list);
  });
  ASSERT_TRUE(CreateAdministeredFolder(Path(L"QOR")));
  EXPECT_FALSE(CreateAdministeredFolder(Path(L"QOR")));  // an existing name is not taken over
  const NoFollowHandle folder = OpenFolderNoFollow(Path(L"QOR"), READ_CONTROL | WRITE_DAC);
  ASSERT_TRUE(folder.valid());
  EXPECT_TRUE(GrantAccess(folder.handle.get(), Path(L"QOR"), UsersModifyEntry()));
  EXPECT_TRUE(SetAccessList(folder.handle.get(), Path(L"QOR"), AdministeredFolderAccess()));
  const std::vector<std::pair<std::wstring, AccessList>> expected{
      {Path(L"QOR"), AdministeredFolderAccess()},
      {Path(L"QOR") + L" grant", Unprotected({UsersModifyEntry()})},
      {Path(L"QOR"), AdministeredFolderAccess()},
  };
  EXPECT_EQ(heard, expected);
}

TEST_F(FolderAccessTest, AWorkerAskedToStopDoesNotBeginTheGrant) {
  MakeFolder(Path(L"QOR"));
  const NoFollowHandle folder = OpenFolderNoFollow(Path(L"QOR"), READ_CONTROL | WRITE_DAC);
  ASSERT_TRUE(folder.valid());
  LogCapture log;
  bool granted = true;
  {
    StopRequestedHere stopping;
    granted = GrantAccess(folder.handle.get(), Path(L"QOR"), UsersModifyEntry());
  }
  EXPECT_FALSE(granted);
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"WARN [GrantAccess] stopped"});
}

// A rollback puts back the list it read through a handle it opens itself. Wine 8 keeps of a list
// only what the folder's Unix mode bits hold (Everyone's entry is the bits of others; no protection,
// no other trustee), so the changed list gives Everyone full control, which it keeps as the others'
// write bit; on Windows the whole list and its protection are compared.
TEST_F(FolderAccessTest, AListReadAsSddlIsPutBackAsItWas) {
  MakeFolder(Path(L"QOR"));
  const NoFollowHandle folder = OpenFolderNoFollow(Path(L"QOR"), READ_CONTROL | WRITE_DAC);
  ASSERT_TRUE(folder.valid());
  const std::optional<std::wstring> inherited = ReadFolderAccessSddl(folder.handle.get());
  ASSERT_TRUE(inherited.has_value());
  const AccessList everyone{true, {{AccessTrustee::kEveryone, kFullControl, kInheritToAll}}};
  ASSERT_TRUE(SetAccessList(folder.handle.get(), Path(L"QOR"), everyone));
  const std::optional<std::wstring> changed = ReadFolderAccessSddl(folder.handle.get());
  ASSERT_TRUE(changed.has_value());
  ASSERT_NE(changed, inherited);

  for (const std::wstring& saved : {*inherited, *changed, *inherited}) {
    EXPECT_TRUE(RestoreFolderAccessSddl(Path(L"QOR"), saved)) << testing::PrintToString(saved);
    EXPECT_EQ(ReadFolderAccessSddl(folder.handle.get()), saved);
  }
}

TEST_F(FolderAccessTest, AListIsNotPutBackThroughALinkOrFromADescriptorWithoutOne) {
  MakeFolder(Path(L"QOR"));
  const NoFollowHandle folder = OpenFolderNoFollow(Path(L"QOR"), READ_CONTROL);
  ASSERT_TRUE(folder.valid());
  const std::optional<std::wstring> saved = ReadFolderAccessSddl(folder.handle.get());
  ASSERT_TRUE(saved.has_value());
  struct Case {
    const char* name;
    std::wstring path;
    std::wstring sddl;
  };
  std::vector<Case> cases = {
      {"a descriptor without a list", Path(L"QOR"), L"O:BA"},
      {"no SDDL", Path(L"QOR"), L"D:(nonsense"},
      {"a missing folder", Path(L"Missing"), *saved},
  };
  const bool linked = MakeUnixLink(Path(L"Link"), Path(L"QOR"));
  if (linked) cases.push_back({"a link to the folder", Path(L"Link"), *saved});
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_FALSE(RestoreFolderAccessSddl(c.path, c.sddl)) << c.name;
    ASSERT_EQ(log.Lines().size(), 1u) << c.name << "\n" << log.Dump();
    EXPECT_EQ(log.Lines()[0].rfind("ERROR [RestoreFolderAccessSddl] ", 0), 0u) << c.name << "\n" << log.Dump();
  }
  if (linked) RemoveUnixLink(Path(L"Link"));
}

}  // namespace
