// The installer's own folder below ProgramData, where only administrators and the system can
// write, and the fresh run folder each install keeps what it downloads in.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/folder_access.h"
#include "util/scoped_handle.h"

// The installer's folder below ProgramData; the run folders are made in it.
inline constexpr wchar_t kSetupFolderName[] = L"QORMiniSetup";

// The access list of the installer's folder and of each run folder: protected from what
// ProgramData passes down (there every user may create files and folders), Administrators and
// SYSTEM full control, inherited by everything made below; nobody else has an entry.
AccessList SetupFolderAccess();

// ProgramData as the system names it: the known folder, else the environment's "ProgramData";
// "" when neither gives one.
std::wstring ProgramDataFolder();

// A folder made fresh for one install, where nobody but the administrators and the system can
// put, change or remove anything, held open while it is in use; removed with everything in it
// when its owner lets it go.
class SetupRunFolder {
 public:
  // Makes a fresh run folder in root\QORMiniSetup (root: ProgramDataFolder() when empty), each
  // level created with SetupFolderAccess from its creation or, for an existing QORMiniSetup, opened
  // without following links. An existing QORMiniSetup that is a link or junction, not a folder, or
  // owned by anyone but the administrators (IsTrustedFolderOwner) is not used: the run folder is
  // then made fresh beside it, as root\QORMiniSetup-<fresh name>, with a WARN line. Run folders that
  // earlier runs left in QORMiniSetup (a killed installer's) are removed first, unless one is held
  // open by a run still going. Null, with an ERROR line, when there is no ProgramData or no folder
  // can be made.
  static std::unique_ptr<SetupRunFolder> Create(const std::wstring& root = {});
  // The run folders earlier runs left in root\QORMiniSetup (root: ProgramDataFolder() when empty)
  // and no run still going holds: none when that folder is missing, a link or junction, or owned
  // by anyone but the administrators, so that nothing a user made there is ever read.
  static std::vector<std::wstring> LeftByEarlierRuns(const std::wstring& root = {});
  // Removes the run folder with everything in it (a WARN line when something stays, which the
  // next run removes).
  ~SetupRunFolder();
  SetupRunFolder(const SetupRunFolder&) = delete;
  SetupRunFolder& operator=(const SetupRunFolder&) = delete;

  // Leaves the run folder on the disk when its owner lets it go: it holds the journal of an
  // install that was stopped before it could be rolled back, which the next start puts back.
  void Keep() { m_keep = true; }

  // The run folder's full path, without a trailing backslash.
  const std::wstring& path() const { return m_path; }
  // The run folder, held open without sharing deletion: it can be neither renamed nor removed
  // while the run uses it.
  HANDLE handle() const { return m_folder.get(); }

 private:
  SetupRunFolder(std::wstring path, ScopedKernelHandle setupFolder, ScopedKernelHandle folder);

  std::wstring m_path;
  ScopedKernelHandle m_setupFolder;  // QORMiniSetup, held as well; none for a folder made beside it
  ScopedKernelHandle m_folder;
  bool m_keep = false;
};

// The folder in QORMiniSetup where a package download that did not complete keeps its bytes for a
// later install, of this run or a later start of the installer; the stale run folders' clean-up
// leaves it alone.
inline constexpr wchar_t kKeptFolderName[] = L"kept";

// root\QORMiniSetup\kept (root: ProgramDataFolder() when empty), held open while in use.
class SetupKeptFolder {
 public:
  // Makes the folder with SetupFolderAccess from its creation or, when it exists, takes it only as
  // a plain folder of the administrators, as QORMiniSetup itself (made the same way when missing).
  // Null, with a WARN line, when either cannot be used: a download then keeps nothing past its run.
  static std::unique_ptr<SetupKeptFolder> Take(const std::wstring& root = {});
  // Lets the folder go and removes it when it holds nothing.
  ~SetupKeptFolder();
  SetupKeptFolder(const SetupKeptFolder&) = delete;
  SetupKeptFolder& operator=(const SetupKeptFolder&) = delete;

  // The folder's full path, without a trailing backslash.
  const std::wstring& path() const { return m_path; }

 private:
  SetupKeptFolder(std::wstring path, ScopedKernelHandle setupFolder, ScopedKernelHandle folder);

  std::wstring m_path;
  ScopedKernelHandle m_setupFolder;  // QORMiniSetup
  ScopedKernelHandle m_folder;
};
