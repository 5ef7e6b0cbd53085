// Tests of the install folder's access grant.
#include "engine/folder_access.h"

#include <windows.h>
#include <aclapi.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "stop_request.h"
#include "temp_folder.h"

namespace {

class FolderAccessTest : public TempFolderTest {};

// Whether the access list has an allowing entry for the well-known Users group that is inherited by
// sub-folders and files and grants everything.
bool ListGrantsUsersFullAccess(PACL list) {
  BYTE usersSid[SECURITY_MAX_SID_SIZE];
  DWORD sidSize = sizeof usersSid;
  CreateWellKnownSid(WinBuiltinUsersSid, nullptr, usersSid, &sidSize);
  bool found = false;
  for (DWORD i = 0; list != nullptr && i < list->AceCount && !found; ++i) {
    ACCESS_ALLOWED_ACE* entry = nullptr;
    if (!GetAce(list, i, reinterpret_cast<void**>(&entry))) continue;
    if (entry->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    const BYTE inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    found = EqualSid(&entry->SidStart, usersSid) && (entry->Header.AceFlags & inherit) == inherit &&
            (entry->Mask == GENERIC_ALL || entry->Mask == FILE_ALL_ACCESS);
  }
  return found;
}

bool UsersHaveFullAccess(const std::wstring& path) {
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list, nullptr,
                            &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const bool found = ListGrantsUsersFullAccess(list);
  LocalFree(descriptor);
  return found;
}

TEST(FolderAccessRuleTest, TheUsersGroupIsNamedByItsWellKnownSid) {
  WELL_KNOWN_SID_TYPE group = WinNullSid;
  EXPECT_TRUE(WellKnownGroupOf(L"Users", group));
  EXPECT_EQ(group, WinBuiltinUsersSid);
  EXPECT_FALSE(WellKnownGroupOf(L"No Such Group Anywhere", group));

  // The entry carries the SID itself, not a name that a Windows in another language would not
  // know; that is what reaches the folder.
  PACL merged = MergeFullAccessEntry(nullptr, L"Users");
  ASSERT_NE(merged, nullptr);
  EXPECT_TRUE(ListGrantsUsersFullAccess(merged));
  LocalFree(merged);
  EXPECT_EQ(MergeFullAccessEntry(nullptr, L"No Such Group Anywhere"), nullptr);
}

TEST_F(FolderAccessTest, GrantsTheGroupFullInheritedAccess) {
  MakeFolder(Path(L"QOR"));
  ASSERT_FALSE(UsersHaveFullAccess(Path(L"QOR")));
  ASSERT_TRUE(GrantFullAccess(Path(L"QOR"), L"Users"));
  // Wine 8 accepts a folder's new access list and keeps presenting the one it derives from the
  // Unix permissions, so the entry can only be read back on Windows.
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr) {
    EXPECT_TRUE(UsersHaveFullAccess(Path(L"QOR")));
  }
  EXPECT_FALSE(GrantFullAccess(Path(L"missing"), L"Users"));
  EXPECT_FALSE(GrantFullAccess(Path(L"QOR"), L"No Such Group Anywhere"));
}

TEST_F(FolderAccessTest, AWorkerAskedToStopDoesNotBeginTheGrant) {
  MakeFolder(Path(L"QOR"));
  LogCapture log;
  bool granted = true;
  {
    StopRequestedHere stopping;
    granted = GrantFullAccess(Path(L"QOR"), L"Users");
  }
  EXPECT_FALSE(granted);
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"WARN [GrantFullAccess] stopped"});
}

}  // namespace
