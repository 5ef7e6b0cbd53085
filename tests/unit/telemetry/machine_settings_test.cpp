// Tests of the settings the install writes: folder access and INI values.
#include "telemetry/machine_settings.h"

#include <windows.h>
#include <aclapi.h>

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace {

class MachineSettingsTest : public TempFolderTest {};

// Whether the folder's access list has an allowing entry for the well-known Users group that is
// inherited by sub-folders and files and grants everything.
bool UsersHaveFullAccess(const std::wstring& path) {
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                            nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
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
  LocalFree(descriptor);
  return found;
}

TEST_F(MachineSettingsTest, GrantsTheGroupFullInheritedAccess) {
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

TEST_F(MachineSettingsTest, WritesOneIniValue) {
  ASSERT_TRUE(WriteIniString(L"User_INFO", L"channel_no", L"QD1024", Path(L"RPACodeInfo.ini")));
  EXPECT_EQ(ReadBytes(Path(L"RPACodeInfo.ini")), "[User_INFO]\r\nchannel_no=QD1024\r\n");
  EXPECT_FALSE(WriteIniString(L"User_INFO", L"channel_no", L"x", Path(L"no\\such\\folder\\a.ini")));
}

}  // namespace
