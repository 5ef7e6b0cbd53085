// The install's journal: how to undo each step, written and flushed before the step acts, so that
// a failed install, or one that a kill or a power cut ended halfway, is put back in reverse order.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "util/scoped_handle.h"

// The journal's file in the install's run folder, where only administrators and the system write.
inline constexpr wchar_t kJournalFileName[] = L"install.journal";

// How a rollback went.
struct RollbackReport {
  int undone = 0;  // records undone (or found to need nothing)
  int failed = 0;  // records whose undo failed; the rollback went on with the next
};

// One install's journal. Every record says how to put back what its step is about to change:
//   "created"        {path}          a file or folder the step makes; undone by removing it
//   "moved"          {path, backup}  what the step deletes, moved into the backup (a rename on its
//                                    own volume); undone by moving it back over whatever is there
//   "copied"         {path, backup}  a file the step changes in place, copied first; put back
//   "removed_folder" {path}          an emptied folder the step removes; made again
//   "renamed"        {from, to}      undone by renaming back
//   "registry_tree", "registry_value", "service", "folder_access": a saved state, put back
//   "com_registered" / "com_unregistered" {path}: the server unregistered / registered again
//   "not_undoable"   {what}          an ended process or a program run: logged at the rollback
//   "batch"          {items}         several of the above, undone in reverse
// Two records are bookkeeping: "backup_folder" {path} (a folder of backups on another volume,
// removed at the end) and "commit" (the install succeeded: only the backups remain to remove).
class InstallJournal {
 public:
  // Starts a journal in folder (the install's run folder): folder\install.journal, made new, and
  // backups in folder\backup. Null, with an ERROR line, when the file cannot be made.
  static std::unique_ptr<InstallJournal> Start(const std::wstring& folder);
  // The journal a run left in folder (its records up to the last one written whole); null when
  // there is none or it cannot be opened.
  static std::unique_ptr<InstallJournal> Open(const std::wstring& folder);
  ~InstallJournal();
  InstallJournal(const InstallJournal&) = delete;
  InstallJournal& operator=(const InstallJournal&) = delete;

  // Appends one record and flushes it to the disk. False, with an ERROR line, when it cannot be
  // written: the step must then not act.
  bool Record(const Json::Value& record);

  // Moves the file or folder at path into the backup, after recording it: a deletion that can be
  // undone. A folder that cannot be moved whole (a file in it is open) is emptied entry by entry
  // and removed. False when nothing is at path, no backup name can be made, or the move fails
  // (the caller then deletes as it would without a journal).
  bool MoveAside(const std::wstring& path);
  // Records that path (which does not exist yet) is about to be made; nothing when it exists or
  // is empty. madeAlready: path was made just now by a step that checked it (it exists).
  bool RecordCreation(const std::wstring& path, bool madeAlready = false);
  // Before a file is changed in place: a copy of its bytes in the backup, then the record; its
  // creation when it does not exist. False when neither could be kept.
  bool SaveFileCopy(const std::wstring& path);
  // Before a folder left empty is removed.
  bool RecordFolderRemoval(const std::wstring& path);
  // Before an unpacking into a folder: the files it will write (targets) are recorded as made and
  // those already there are moved aside first, with the folders that are missing. One record.
  bool PrepareUnpacking(const std::vector<std::wstring>& targets);

  // Undoes every record in reverse order, each once, with one log line per record; an undo that
  // fails is logged and the rollback goes on with the next. Then removes the backups and the
  // journal's file. A committed journal is only cleaned up. When the worker is asked to stop
  // (the program ends) it stops between two records and leaves the journal for the next start.
  RollbackReport RollBack();
  // The install succeeded: writes the commit record, removes the backups and the journal's file.
  // True when a backed-up file that another program holds goes only at the next restart. A stop
  // request leaves the rest of the backup and the committed journal to the next start.
  bool Commit();
  // Whether the journal is done with: rolled back or committed, its backup and file removed.
  bool finished() const { return !m_file; }

  // Whether a record could not be written: the install must then fail and be rolled back.
  bool broken() const { return m_broken; }
  // Whether the commit record was written.
  bool committed() const { return m_committed; }
  // How many records the journal holds (those read back, for an opened one).
  size_t size() const { return m_records.size(); }
  const std::wstring& folder() const { return m_folder; }

 private:
  InstallJournal(std::wstring folder, ScopedKernelHandle file, std::vector<Json::Value> records, bool committed);
  // A fresh name in the backup on path's volume; "" when none can be made.
  std::wstring BackupPathFor(const std::wstring& path);
  bool MoveIntoBackup(const std::wstring& path);
  // Removes the backups (held files at the next restart) and the journal's file; true when
  // something is left for the restart.
  bool Finish();

  std::wstring m_folder;
  ScopedKernelHandle m_file;
  std::vector<Json::Value> m_records;
  bool m_committed = false;
  bool m_broken = false;
  int m_nextBackup = 0;
  // The backup folder of each volume used so far: volume root -> folder.
  std::vector<std::pair<std::wstring, std::wstring>> m_backupFolders;
};

// The highest level of path that does not exist (path itself when only it is missing); "" when
// path exists. Removing it removes everything a creation of path made.
std::wstring FirstMissingLevel(const std::wstring& path);

// Puts the machine back from every journal that earlier runs left in the installer's folder below
// programData (ProgramData when empty): an install cut off by a kill, a crash or a power cut. A
// committed one only has its backups removed. Each journal's run folder is removed after. Returns
// how many journals were rolled back.
int RecoverInterruptedInstalls(const std::wstring& programData = {});

// The journal the engine's file operations on this thread report to, for the length of one
// install: their deletions become moves into the backup and the folders they make are recorded.
class ScopedThreadJournal {
 public:
  explicit ScopedThreadJournal(InstallJournal* journal);
  ~ScopedThreadJournal();
  ScopedThreadJournal(const ScopedThreadJournal&) = delete;
  ScopedThreadJournal& operator=(const ScopedThreadJournal&) = delete;

 private:
  InstallJournal* m_previous;
};

// This thread's journal, or null.
InstallJournal* ThreadJournal();
// For the deletions of the file operations: moves path into this thread's journal's backup. False
// when this thread has no journal or the move fails; the caller then deletes path itself.
bool JournalMoveAside(const std::wstring& path);
// Before a folder or file is made by an operation (nothing without a journal).
void JournalCreation(const std::wstring& path);
// Before an emptied folder is removed (nothing without a journal).
void JournalFolderRemoval(const std::wstring& path);
