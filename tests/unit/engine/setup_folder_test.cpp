// The installer's own folder below ProgramData: what its access list lets anybody do, judged over
// the list's entries, and the run folders made, kept, left and removed on the machine.
#include "engine/setup_folder.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "temp_folder.h"
#include "util/file_utils.h"
#include "util/path_rules.h"
#include "util/string_utils.h"

namespace {

// The rights the non-inherit-only entries of a final list give one trustee.
ACCESS_MASK MaskOf(const AccessList& list, AccessTrustee trustee) {
  ACCESS_MASK mask = 0;
  for (const AccessEntry& entry : list.entries) {
    if (entry.trustee == trustee && (entry.inheritance & INHERIT_ONLY_ACE) == 0) mask |= entry.mask;
  }
  return mask;
}

// ProgramData as Windows sets it up: every user may read, and create files and folders.
AccessList ProgramDataAccess() {
  return AccessList{true,
                    {{AccessTrustee::kAdministrators, kFullControl, kInheritToAll},
                     {AccessTrustee::kSystem, kFullControl, kInheritToAll},
                     {AccessTrustee::kUsers, kReadExecuteAccess, kInheritToAll},
                     {AccessTrustee::kUsers, FILE_WRITE_DATA | FILE_APPEND_DATA, CONTAINER_INHERIT_ACE}}};
}

TEST(SetupFolderAccessTest, OnlyAdministratorsAndTheSystemReachAnything) {
  const AccessList own = SetupFolderAccess();
  EXPECT_TRUE(own.isProtected);
  const AccessList programData = ProgramDataAccess();
  const AccessList setupFolder = FinalList(programData, true, &own);
  const AccessList runFolder = FinalList(setupFolder, true, &own);
  const AccessList package = FinalList(runFolder, false, nullptr);
  const struct {
    const char* name;
    const AccessList& object;
    const AccessList& folder;
  } objects[] = {
      {"QORMiniSetup", setupFolder, programData},
      {"a run folder", runFolder, setupFolder},
      {"the package in it", package, runFolder},
  };
  const struct {
    AccessTrustee trustee;
    ACCESS_MASK mask;
  } trustees[] = {
      {AccessTrustee::kAdministrators, kFullControl}, {AccessTrustee::kSystem, kFullControl},
      {AccessTrustee::kUsers, 0},                     {AccessTrustee::kEveryone, 0},
      {AccessTrustee::kAuthenticatedUsers, 0},
  };
  for (const auto& object : objects) {
    for (const auto& trustee : trustees) {
      EXPECT_EQ(MaskOf(object.object, trustee.trustee), trustee.mask)
          << object.name << " " << static_cast<int>(trustee.trustee);
    }
    EXPECT_EQ(RightsOfUsers(object.object, object.folder), UsersRights{}) << object.name;
  }
  // Without its protection the folder would take ProgramData's entries: every user could write in it.
  AccessList unprotected = own;
  unprotected.isProtected = false;
  EXPECT_TRUE(RightsOfUsers(FinalList(programData, true, &unprotected), programData).write);
}

// The descriptor the folders are created with holds exactly that list, protected.
TEST(SetupFolderAccessTest, TheDescriptorTheFoldersAreMadeWith) {
  AccessDescriptor descriptor(SetupFolderAccess());
  ASSERT_TRUE(descriptor.valid());
  PSECURITY_DESCRIPTOR raw = descriptor.attributes()->lpSecurityDescriptor;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(raw, &control, &revision));
  EXPECT_NE(control & SE_DACL_PROTECTED, 0);
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL acl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(raw, &present, &acl, &defaulted));
  ASSERT_TRUE(present && acl != nullptr);
  ASSERT_EQ(acl->AceCount, 2);
  const WELL_KNOWN_SID_TYPE expected[] = {WinBuiltinAdministratorsSid, WinLocalSystemSid};
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* rawEntry = nullptr;
    ASSERT_TRUE(GetAce(acl, i, &rawEntry));
    const auto* entry = static_cast<const ACCESS_ALLOWED_ACE*>(rawEntry);
    EXPECT_EQ(entry->Header.AceType, ACCESS_ALLOWED_ACE_TYPE) << i;
    EXPECT_EQ(entry->Header.AceFlags, kInheritToAll) << i;
    EXPECT_EQ(entry->Mask, kFullControl) << i;
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    ASSERT_TRUE(CreateWellKnownSid(expected[i], nullptr, sid, &size));
    EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&entry->SidStart), sid)) << i;
  }
}

class SetupRunFolderTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    m_root = Path(L"ProgramData");
    MakeFolder(m_root);
    m_setupFolder = m_root + L"\\" + kSetupFolderName;
  }
  std::wstring m_root;
  std::wstring m_setupFolder;
};

// A run holds its folder: a second run beside it leaves it alone, and each folder goes with its run.
TEST_F(SetupRunFolderTest, EachRunHasAFreshFolderThatGoesWithIt) {
  std::unique_ptr<SetupRunFolder> first = SetupRunFolder::Create(m_root);
  ASSERT_NE(first, nullptr);
  const std::wstring firstPath = first->path();
  EXPECT_EQ(firstPath.rfind(m_setupFolder + L"\\", 0), 0u) << WideToUtf8(firstPath);
  EXPECT_TRUE(IsDirectoryW(firstPath.c_str()));
  WriteBytes(firstPath + L"\\RPASetupData.rbz", "package");

  std::unique_ptr<SetupRunFolder> second = SetupRunFolder::Create(m_root);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->path(), firstPath);
  EXPECT_EQ(ReadBytes(firstPath + L"\\RPASetupData.rbz"), "package");
  // Held without sharing deletion: nobody renames or removes it meanwhile.
  EXPECT_FALSE(MoveFileW(firstPath.c_str(), Path(L"moved").c_str()));

  first.reset();
  EXPECT_FALSE(Exists(firstPath));
  EXPECT_TRUE(IsDirectoryW(second->path().c_str()));
  const std::wstring secondPath = second->path();
  second.reset();
  EXPECT_FALSE(Exists(secondPath));
  EXPECT_TRUE(IsDirectoryW(m_setupFolder.c_str()));
}

// What a killed run left is removed by the next one; a link among it goes as a link, and what it
// leads to stays.
TEST_F(SetupRunFolderTest, WhatAKilledRunLeftIsRemovedByTheNext) {
  MakeFolder(m_setupFolder);
  MakeFolder(m_setupFolder + L"\\0badc0de");
  WriteBytes(m_setupFolder + L"\\0badc0de\\RPASetupData.rbz", "cut short");
  WriteBytes(m_setupFolder + L"\\journal.tmp", "stale");
  MakeFolder(Path(L"elsewhere"));
  WriteBytes(Path(L"elsewhere\\keep.txt"), "keep");
  const bool linked = MakeUnixLink(m_setupFolder + L"\\link", Path(L"elsewhere"));

  LogCapture log;
  std::unique_ptr<SetupRunFolder> run = SetupRunFolder::Create(m_root);
  ASSERT_NE(run, nullptr);
  EXPECT_FALSE(Exists(m_setupFolder + L"\\0badc0de"));
  EXPECT_FALSE(Exists(m_setupFolder + L"\\journal.tmp"));
  EXPECT_TRUE(log.Has("NOTICE [SetupRunFolder] removed the stale " + WideToUtf8(m_setupFolder) + "\\0badc0de"))
      << log.Dump();
  EXPECT_EQ(ReadBytes(Path(L"elsewhere\\keep.txt")), "keep");
  if (linked) RemoveUnixLink(m_setupFolder + L"\\link");
}

// A QORMiniSetup that is not the installer's own is not used: the run folder is made fresh beside
// it, and nothing is put where a link leads.
TEST_F(SetupRunFolderTest, APlantedFolderIsNotUsed) {
  MakeFolder(Path(L"elsewhere"));
  const struct {
    const char* name;
    std::function<bool()> plant;
    const char* why;
  } cases[] = {
      {"a link to a folder elsewhere", [&] { return MakeUnixLink(m_setupFolder, Path(L"elsewhere")); },
       "it is a reparse point (a link or junction)"},
      {"a file",
       [&] {
         WriteBytes(m_setupFolder, "x");
         return true;
       },
       "it is not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.plant());
    LogCapture log;
    std::unique_ptr<SetupRunFolder> run = SetupRunFolder::Create(m_root);
    ASSERT_NE(run, nullptr);
    const std::wstring path = run->path();
    EXPECT_EQ(path.rfind(m_setupFolder + L"-", 0), 0u) << WideToUtf8(path);
    EXPECT_TRUE(IsDirectoryW(path.c_str()));
    EXPECT_TRUE(log.Has("WARN [SetupRunFolder] " + WideToUtf8(m_setupFolder) + " is not used: " + c.why +
                        "; a fresh folder beside it instead"))
        << log.Dump();
    std::vector<FolderEntry> entries;
    EXPECT_TRUE(ListFolderW(Path(L"elsewhere"), entries));
    EXPECT_TRUE(entries.empty());
    run.reset();
    EXPECT_FALSE(Exists(path));
    if (!RemoveUnixLink(m_setupFolder)) DeleteFileW(m_setupFolder.c_str());
    ASSERT_FALSE(Exists(m_setupFolder));
  }
}

TEST_F(SetupRunFolderTest, WithoutAProgramDataFolderThereIsNone) {
  LogCapture log;
  EXPECT_EQ(SetupRunFolder::Create(Path(L"missing")), nullptr);
  EXPECT_TRUE(log.Has("ERROR [SetupRunFolder] there is no folder " + WideToUtf8(Path(L"missing")))) << log.Dump();
}

TEST_F(SetupRunFolderTest, BelowTheSystemsProgramData) {
  const std::wstring programData = ProgramDataFolder();
  ASSERT_TRUE(IsAbsolutePathW(programData)) << WideToUtf8(programData);
  std::unique_ptr<SetupRunFolder> run = SetupRunFolder::Create();
  ASSERT_NE(run, nullptr);
  const std::wstring expected = TrimTrailingSeparatorsW(programData) + L"\\" + kSetupFolderName + L"\\";
  EXPECT_TRUE(EqualsIgnoreCaseW(run->path().substr(0, expected.size()), expected)) << WideToUtf8(run->path());
}

// The kept folder outlasts the runs while it holds something: the next run's clean-up of stale run
// folders leaves it, and it goes when it is let go empty. One that is a link is not used.
TEST_F(SetupRunFolderTest, TheKeptFolderOutlastsRunsWhileItHoldsSomething) {
  const std::wstring keptPath = m_setupFolder + L"\\" + kKeptFolderName;
  std::unique_ptr<SetupKeptFolder> kept = SetupKeptFolder::Take(m_root);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->path(), keptPath);
  WriteBytes(keptPath + L"\\RPASetupData.rbz.part", "half");
  kept.reset();
  MakeFolder(m_setupFolder + L"\\0badc0de");
  std::unique_ptr<SetupRunFolder> run = SetupRunFolder::Create(m_root);
  ASSERT_NE(run, nullptr);
  EXPECT_FALSE(Exists(m_setupFolder + L"\\0badc0de"));
  EXPECT_EQ(ReadBytes(keptPath + L"\\RPASetupData.rbz.part"), "half");
  kept = SetupKeptFolder::Take(m_root);
  ASSERT_NE(kept, nullptr);
  ASSERT_TRUE(DeleteFileW((keptPath + L"\\RPASetupData.rbz.part").c_str()));
  kept.reset();
  EXPECT_FALSE(Exists(keptPath));

  MakeFolder(Path(L"elsewhere"));
  ASSERT_TRUE(MakeUnixLink(keptPath, Path(L"elsewhere")));
  LogCapture log;
  EXPECT_EQ(SetupKeptFolder::Take(m_root), nullptr);
  EXPECT_TRUE(log.Has("WARN [SetupRunFolder] " + WideToUtf8(keptPath) +
                      " is not used: it is a reparse point (a link or junction); a download keeps nothing for a "
                      "later install"))
      << log.Dump();
  RemoveUnixLink(keptPath);
}

}  // namespace
