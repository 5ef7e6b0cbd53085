// The install's journal: write-ahead records of how to undo each step, the rollback, the commit,
// and the recovery of journals that a killed run left.
#include "engine/install_journal.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "engine/archive_ops.h"
#include "engine/folder_access.h"
#include "engine/process_ops.h"
#include "engine/pub_inst.h"
#include "engine/registry_snapshot.h"
#include "engine/service_snapshot.h"
#include "engine/setup_folder.h"
#include "log/log.h"
#include "util/file_utils.h"
#include "util/json_utils.h"
#include "util/no_follow.h"
#include "util/string_utils.h"
#include "util/system_info.h"
#include "util/thread_stop.h"

namespace {

constexpr wchar_t kBackupFolderName[] = L"backup";
// The backup folder made on a volume other than the run folder's: at its root, fresh per run.
constexpr wchar_t kVolumeBackupPrefix[] = L"QORMiniSetup-";
constexpr wchar_t kVolumeBackupSuffix[] = L".backup";
constexpr wchar_t kExeExtension[] = L".exe";
// A journal's file is read whole at recovery; a larger one is not a journal of ours.
constexpr size_t kMaxJournalBytes = 256u * 1024u * 1024u;

constexpr char kCannotStartLine[] = "[InstallJournal] the journal %s cannot be made: %s";
constexpr char kCannotWriteLine[] = "[InstallJournal] the journal cannot be written: %s";
constexpr char kNoBackupLine[] = "[InstallJournal] no backup can be made for %s: %s";
constexpr char kUndoneLine[] = "[InstallJournal] undone: %s";
constexpr char kUndoFailedLine[] = "[InstallJournal] could not undo: %s";
constexpr char kNotUndoableLine[] = "[InstallJournal] cannot be undone: %s";
constexpr char kRollBackLine[] = "[InstallJournal] rolling back %d steps in %s";
constexpr char kRolledBackLine[] = "[InstallJournal] rolled back: %d steps undone, %d failed";
constexpr char kBackupStaysLine[] = "[InstallJournal] %s is held by another program: removed at the next restart";
constexpr char kRollBackStoppedLine[] = "[InstallJournal] stopped with %d steps left: the next start goes on";
constexpr char kCleanUpStoppedLine[] = "[InstallJournal] stopped removing the backup: the next start goes on";
constexpr char kRecoverLine[] = "[InstallJournal] an interrupted install left %s: putting the machine back";
constexpr char kFinishLine[] = "[InstallJournal] a finished install left %s: removing its backup";

thread_local InstallJournal* t_journal = nullptr;

std::string Utf8(const std::wstring& text) { return WideToUtf8(text); }
std::wstring PathOf(const Json::Value& record, const char* member = "path") {
  return Utf8ToWide(record[member].asString());
}

DWORD AttributesOf(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }
bool Exists(const std::wstring& path) { return AttributesOf(path) != INVALID_FILE_ATTRIBUTES; }

// The folder holding path, without a trailing backslash; "" for a root or a bare name.
std::wstring ParentOf(const std::wstring& path) {
  size_t end = path.size();
  while (end > 0 && (path[end - 1] == L'\\' || path[end - 1] == L'/')) --end;
  const size_t last = path.find_last_of(L"\\/", end == 0 ? 0 : end - 1);
  if (last == std::wstring::npos || end == 0) return {};
  std::wstring parent = path.substr(0, last);
  // "C:" is a drive, not a folder to make or remove.
  if (parent.size() <= 2) return {};
  return parent;
}

bool HasExeExtension(const std::wstring& path) {
  const size_t length = wcslen(kExeExtension);
  return path.size() >= length && EqualsIgnoreCaseW(path.substr(path.size() - length), kExeExtension);
}

// Removes whatever is at path: a folder with everything in it, a link as a link, a file even when
// read-only. True when nothing is there afterwards.
bool RemoveAny(const std::wstring& path) {
  const DWORD attributes = AttributesOf(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if (IsReparsePointAttributes(attributes)) {
    RemoveLinkW(path, attributes);
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    DeleteDirectoryTreeW(path);
  } else {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
  }
  return !Exists(path);
}

// Removes what the install made at path; a program it started from there (a list's program) is
// ended first when its file cannot be removed.
bool RemoveMade(const std::wstring& path) {
  if (RemoveAny(path)) return true;
  return EndProgramsRunningFrom(path) > 0 && RemoveAny(path);
}

// Moves backup back to path over whatever the install put there since. What stands in the way
// and cannot be removed (a library another program loaded) is moved beside and goes at the next
// restart.
bool MoveBack(const std::wstring& backup, const std::wstring& path) {
  if (!RemoveMade(path)) {
    const std::wstring beside = path + L".qor-rollback";
    RemoveAny(beside);
    if (!MoveFileExW(path.c_str(), beside.c_str(), 0)) return false;
    MoveFileExW(beside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
  const std::wstring parent = ParentOf(path);
  if (!parent.empty() && !IsDirectoryW(parent.c_str())) CreateDirectoryTree(parent.c_str());
  return MoveFileExW(backup.c_str(), path.c_str(), 0) != FALSE;
}

// Removes the backup of what was at original. What another program still holds (a library it
// loaded) goes back beside its original as "<name>_<tick>_bakfile", as an unpacking moves a file it
// cannot replace, and is deleted at the next restart. True when something is left for the restart.
bool RemoveBackup(const std::wstring& backup, const std::wstring& original) {
  // What is left when the program ends goes with the next start (the journal stays).
  if (ThreadStopRequested()) return false;
  if (RemoveAny(backup)) return false;
  if (ThreadStopRequested()) return false;
  bool held = false;
  if (IsPlainFolderAttributes(AttributesOf(backup))) {
    std::vector<FolderEntry> entries;
    ListFolderW(backup, entries);
    for (const FolderEntry& entry : entries) held = RemoveBackup(entry.path, original + L"\\" + entry.name) || held;
    if (RemoveDirectoryW(backup.c_str())) return held;
    MoveFileExW(backup.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return true;
  }
  std::wstring aside = UnzipAsidePath(original, GetTickCount());
  if (aside.empty() || !MoveFileExW(backup.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING)) aside = backup;
  MoveFileExW(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  LogWarn(kBackupStaysLine, Utf8(aside).c_str());
  return true;
}

// Calls visit for every record, those of batches included.
void ForEachRecord(const std::vector<Json::Value>& records, const std::function<void(const Json::Value&)>& visit) {
  for (const Json::Value& record : records) {
    if (record["kind"].asString() == "batch") {
      for (const Json::Value& item : record["items"]) visit(item);
    } else {
      visit(record);
    }
  }
}

// What a record undoes, for its log line.
std::string Describe(const Json::Value& record) {
  const std::string kind = record["kind"].asString();
  if (kind == "created") return "removed " + record["path"].asString();
  if (kind == "moved") return "put back " + record["path"].asString();
  if (kind == "copied") return "put back the content of " + record["path"].asString();
  if (kind == "removed_folder") return "made again " + record["path"].asString();
  if (kind == "renamed") return "renamed " + record["to"].asString() + " back to " + record["from"].asString();
  if (kind == "registry_tree") return "the registry key " + record["state"]["path"].asString();
  if (kind == "registry_value") {
    return "the registry value " + record["state"]["path"].asString() + "\\" + record["state"]["valueName"].asString();
  }
  if (kind == "service") return "the service " + record["state"]["name"].asString();
  if (kind == "folder_access") return "the access list of " + record["path"].asString();
  if (kind == "com_registered") return "unregistered " + record["path"].asString();
  if (kind == "com_unregistered") return "registered again " + record["path"].asString();
  if (kind == "batch") return std::to_string(record["items"].size()) + " items of an unpacking";
  return kind;
}

bool UndoOne(const Json::Value& record);

bool UndoBatch(const Json::Value& items) {
  bool ok = true;
  for (Json::ArrayIndex i = items.size(); i-- > 0;) ok = UndoOne(items[i]) && ok;
  return ok;
}

// Puts back one record's step. True when the machine is as before the step (also when the step
// never acted); the undo of a record is safe to run twice.
bool UndoOne(const Json::Value& record) {
  const std::string kind = record["kind"].asString();
  if (kind == "created") return RemoveMade(PathOf(record));
  if (kind == "moved" || kind == "copied") {
    const std::wstring backup = PathOf(record, "backup");
    if (!Exists(backup)) return true;  // the move never happened, or was undone already
    return MoveBack(backup, PathOf(record));
  }
  if (kind == "removed_folder") {
    const std::wstring path = PathOf(record);
    return IsDirectoryW(path.c_str()) || CreateDirectoryTree(path.c_str());
  }
  if (kind == "renamed") {
    const std::wstring from = PathOf(record, "from");
    const std::wstring to = PathOf(record, "to");
    if (Exists(from) || !Exists(to)) return true;
    return MoveFileExW(to.c_str(), from.c_str(), 0) != FALSE;
  }
  if (kind == "registry_tree") {
    const std::optional<SavedRegTree> saved = SavedRegTreeFromJson(record["state"]);
    return saved && RestoreRegistryTree(*saved);
  }
  if (kind == "registry_value") {
    const std::optional<SavedRegValueState> saved = SavedRegValueStateFromJson(record["state"]);
    return saved && RestoreRegistryValue(*saved);
  }
  if (kind == "service") {
    const std::optional<ServiceSnapshot> saved = ServiceSnapshotFromJson(record["state"]);
    return saved && RestoreService(*saved);
  }
  if (kind == "folder_access") {
    return RestoreFolderAccessSddl(PathOf(record), Utf8ToWide(record["sddl"].asString()));
  }
  if (kind == "com_registered") return CPubInst::DoUnRegSvr(PathOf(record));
  if (kind == "com_unregistered") return CPubInst::DoRegSvr(PathOf(record));
  if (kind == "batch") return UndoBatch(record["items"]);
  return true;
}

Json::Value PathRecord(const char* kind, const std::wstring& path) {
  Json::Value record(Json::objectValue);
  record["kind"] = kind;
  record["path"] = Utf8(path);
  return record;
}

// The volume root path lies on ("C:\"); "" when the system cannot say.
std::wstring VolumeOf(const std::wstring& path) {
  wchar_t volume[MAX_PATH + 1] = {};
  if (!GetVolumePathNameW(path.c_str(), volume, MAX_PATH + 1)) return {};
  return volume;
}

// The records of a journal's text: every line written whole; a last line cut by a kill is dropped.
std::vector<Json::Value> ParseRecords(const std::string& text, bool& committed) {
  std::vector<Json::Value> records;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) break;
    std::optional<Json::Value> record = TryParseJson(text.substr(start, end - start));
    start = end + 1;
    if (!record || !record->isObject()) continue;
    if ((*record)["kind"].asString() == "commit") {
      committed = true;
      continue;
    }
    records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace

std::wstring FirstMissingLevel(const std::wstring& path) {
  std::wstring missing;
  for (std::wstring level = path; !level.empty() && !Exists(level); level = ParentOf(level)) missing = level;
  return missing;
}

InstallJournal::InstallJournal(std::wstring folder, ScopedKernelHandle file, std::vector<Json::Value> records,
                               bool committed)
    : m_folder(std::move(folder)), m_file(std::move(file)), m_records(std::move(records)), m_committed(committed) {
  for (const Json::Value& record : m_records) {
    if (record["kind"].asString() != "backup_folder") continue;
    m_backupFolders.emplace_back(Utf8ToWide(record["volume"].asString()), PathOf(record));
  }
}

InstallJournal::~InstallJournal() {
  if (t_journal == this) t_journal = nullptr;
}

std::unique_ptr<InstallJournal> InstallJournal::Start(const std::wstring& folder) {
  const std::wstring path = folder + L"\\" + kJournalFileName;
  NoFollowHandle file = OpenRegularFileNoFollow(path, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
  if (!file.valid()) {
    LogError(kCannotStartLine, Utf8(path).c_str(),
             file.error != ERROR_SUCCESS ? SystemErrorText(file.error).c_str() : NoFollowRefusalText(file.refusal));
    return nullptr;
  }
  return std::unique_ptr<InstallJournal>(new InstallJournal(folder, std::move(file.handle), {}, false));
}

std::unique_ptr<InstallJournal> InstallJournal::Open(const std::wstring& folder) {
  const std::wstring path = folder + L"\\" + kJournalFileName;
  NoFollowHandle file =
      OpenRegularFileNoFollow(path, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, OPEN_EXISTING, 0);
  if (!file.valid()) return nullptr;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.handle.get(), &size) || size.QuadPart > static_cast<LONGLONG>(kMaxJournalBytes)) {
    return nullptr;
  }
  std::string text(static_cast<size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  if (!text.empty() && !ReadFile(file.handle.get(), text.data(), static_cast<DWORD>(text.size()), &read, nullptr)) {
    return nullptr;
  }
  text.resize(read);
  bool committed = false;
  std::vector<Json::Value> records = ParseRecords(text, committed);
  auto journal = std::unique_ptr<InstallJournal>(
      new InstallJournal(folder, std::move(file.handle), std::move(records), committed));
  journal->m_nextBackup = static_cast<int>(journal->m_records.size()) + 1;
  return journal;
}

bool InstallJournal::Record(const Json::Value& record) {
  const std::string line = WriteJsonCompact(record) + "\n";
  LARGE_INTEGER end{};
  DWORD written = 0;
  const bool ok = SetFilePointerEx(m_file.get(), end, nullptr, FILE_END) &&
                  WriteFile(m_file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
                  written == line.size() && FlushFileBuffers(m_file.get());
  if (!ok) {
    LogError(kCannotWriteLine, SystemErrorText(GetLastError()).c_str());
    m_broken = true;
    return false;
  }
  m_records.push_back(record);
  return true;
}

std::wstring InstallJournal::BackupPathFor(const std::wstring& path) {
  const std::wstring volume = VolumeOf(path);
  if (volume.empty()) return {};
  std::wstring folder;
  for (const auto& [root, backup] : m_backupFolders) {
    if (EqualsIgnoreCaseW(root, volume)) folder = backup;
  }
  if (folder.empty()) {
    // On the run folder's own volume the backup lies in it; elsewhere a fresh folder at the
    // volume's root, made with the run folder's access list, so that no user can reach into it.
    const bool home = EqualsIgnoreCaseW(VolumeOf(m_folder), volume);
    const std::wstring name = GetFileNamePartW(m_folder.c_str());
    folder = home ? m_folder + L"\\" + kBackupFolderName : volume + kVolumeBackupPrefix + name + kVolumeBackupSuffix;
    Json::Value record = PathRecord("backup_folder", folder);
    record["volume"] = Utf8(volume);
    if (!Record(record)) return {};
    AccessDescriptor descriptor(SetupFolderAccess());
    if (!descriptor.valid() || !CreateDirectoryW(folder.c_str(), descriptor.attributes())) {
      LogError(kNoBackupLine, Utf8(path).c_str(), SystemErrorText(GetLastError()).c_str());
      return {};
    }
    m_backupFolders.emplace_back(volume, folder);
  }
  return folder + L"\\" + std::to_wstring(++m_nextBackup);
}

bool InstallJournal::MoveIntoBackup(const std::wstring& path) {
  const std::wstring backup = BackupPathFor(path);
  if (backup.empty()) return false;
  Json::Value record = PathRecord("moved", path);
  record["backup"] = Utf8(backup);
  if (!Record(record)) return false;
  return MoveFileExW(path.c_str(), backup.c_str(), 0) != FALSE;
}

bool InstallJournal::MoveAside(const std::wstring& path) {
  const DWORD attributes = AttributesOf(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // A program of the earlier release still running would keep running from the backup, and keep
  // its file there: it is ended first, as an unpacking ends one whose file it replaces.
  if (IsPlainFolderAttributes(attributes) || HasExeExtension(path)) EndProgramsRunningFrom(path);
  if (MoveIntoBackup(path)) return true;
  if (!IsPlainFolderAttributes(attributes)) return false;
  // A folder with an open file in it cannot be renamed on Windows; its entries can, one by one.
  if (!RecordFolderRemoval(path)) return false;
  std::vector<FolderEntry> entries;
  ListFolderW(path, entries);
  for (const FolderEntry& entry : entries) MoveAside(entry.path);
  return RemoveDirectoryW(path.c_str()) != FALSE;
}

bool InstallJournal::RecordCreation(const std::wstring& path, bool madeAlready) {
  if (path.empty() || (!madeAlready && Exists(path))) return true;
  return Record(PathRecord("created", path));
}

bool InstallJournal::SaveFileCopy(const std::wstring& path) {
  if (!Exists(path)) return Record(PathRecord("created", path));
  const std::wstring backup = BackupPathFor(path);
  // The copy is whole before the record names it: a kill in between leaves a copy nobody uses.
  if (backup.empty() || !CopyFileW(path.c_str(), backup.c_str(), TRUE)) return false;
  Json::Value record = PathRecord("copied", path);
  record["backup"] = Utf8(backup);
  return Record(record);
}

bool InstallJournal::RecordFolderRemoval(const std::wstring& path) {
  return Record(PathRecord("removed_folder", path));
}

bool InstallJournal::PrepareUnpacking(const std::vector<std::wstring>& targets) {
  Json::Value created(Json::arrayValue);
  Json::Value moved(Json::arrayValue);
  Json::Value files(Json::arrayValue);
  std::vector<std::wstring> missingFolders;
  std::vector<std::pair<std::wstring, std::wstring>> moves;
  for (const std::wstring& item : targets) {
    // A folder item ends with a backslash: only its folder is made.
    const bool folderItem = !item.empty() && item.back() == L'\\';
    const std::wstring target = folderItem ? item.substr(0, item.size() - 1) : item;
    const std::wstring missing = FirstMissingLevel(folderItem ? target : ParentOf(target));
    if (!missing.empty() && std::find(missingFolders.begin(), missingFolders.end(), missing) == missingFolders.end()) {
      missingFolders.push_back(missing);
      created.append(PathRecord("created", missing));
    }
    if (folderItem) continue;
    const DWORD attributes = AttributesOf(target);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (missing.empty()) files.append(PathRecord("created", target));
      continue;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const std::wstring backup = BackupPathFor(target);
    if (backup.empty()) return false;
    Json::Value record = PathRecord("moved", target);
    record["backup"] = Utf8(backup);
    moved.append(record);
    files.append(PathRecord("created", target));
    moves.emplace_back(target, backup);
  }
  Json::Value batch(Json::objectValue);
  batch["kind"] = "batch";
  Json::Value& items = batch["items"] = Json::Value(Json::arrayValue);
  for (const Json::Value* list : {&created, &moved, &files}) {
    for (const Json::Value& item : *list) items.append(item);
  }
  if (!Record(batch)) return false;
  // A file that cannot be moved aside is replaced in place by the unpacking, as without a journal.
  for (const auto& [target, backup] : moves) MoveFileExW(target.c_str(), backup.c_str(), 0);
  return true;
}

RollbackReport InstallJournal::RollBack() {
  RollbackReport report;
  if (m_committed) {
    Finish();
    return report;
  }
  LogNotice(kRollBackLine, static_cast<int>(m_records.size()), Utf8(m_folder).c_str());
  for (size_t i = m_records.size(); i-- > 0;) {
    // A rollback cut short by the end of the program is taken up again by the next start: every
    // undo is safe to run twice.
    if (ThreadStopRequested()) {
      LogWarn(kRollBackStoppedLine, static_cast<int>(i + 1));
      return report;
    }
    const Json::Value& record = m_records[i];
    const std::string kind = record["kind"].asString();
    if (kind == "backup_folder") continue;
    if (kind == "not_undoable") {
      LogNotice(kNotUndoableLine, record["what"].asString().c_str());
      continue;
    }
    if (UndoOne(record)) {
      ++report.undone;
      LogNotice(kUndoneLine, Describe(record).c_str());
    } else {
      ++report.failed;
      LogError(kUndoFailedLine, Describe(record).c_str());
    }
  }
  LogNotice(kRolledBackLine, report.undone, report.failed);
  Finish();
  return report;
}

bool InstallJournal::Commit() {
  if (!m_committed) {
    Json::Value record(Json::objectValue);
    record["kind"] = "commit";
    m_committed = Record(record);
  }
  return Finish();
}

bool InstallJournal::Finish() {
  if (t_journal == this) t_journal = nullptr;
  bool restartNeeded = false;
  bool stopped = false;
  ForEachRecord(m_records, [&](const Json::Value& record) {
    const std::string kind = record["kind"].asString();
    stopped = stopped || ThreadStopRequested();
    if (stopped || (kind != "moved" && kind != "copied")) return;
    const std::wstring backup = PathOf(record, "backup");
    if (Exists(backup)) restartNeeded = RemoveBackup(backup, PathOf(record)) || restartNeeded;
  });
  // What is left of a large backup when the program ends goes with the next start.
  if (stopped || ThreadStopRequested()) {
    LogWarn("%s", kCleanUpStoppedLine);
    return restartNeeded;
  }
  for (const auto& [volume, folder] : m_backupFolders) RemoveAny(folder);
  RemoveAny(m_folder + L"\\" + kBackupFolderName);
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (m_file) SetFileInformationByHandle(m_file.get(), FileDispositionInfo, &disposition, sizeof disposition);
  m_file.reset();
  m_records.clear();
  return restartNeeded;
}

int RecoverInterruptedInstalls(const std::wstring& programData) {
  int rolledBack = 0;
  for (const std::wstring& folder : SetupRunFolder::LeftByEarlierRuns(programData)) {
    std::unique_ptr<InstallJournal> journal = InstallJournal::Open(folder);
    if (!journal) continue;
    LogNotice(journal->committed() ? kFinishLine : kRecoverLine, Utf8(folder).c_str());
    if (!journal->committed()) ++rolledBack;
    journal->RollBack();
    journal.reset();
    DeleteDirectoryTreeW(folder);
  }
  return rolledBack;
}

ScopedThreadJournal::ScopedThreadJournal(InstallJournal* journal) : m_previous(t_journal) { t_journal = journal; }
ScopedThreadJournal::~ScopedThreadJournal() { t_journal = m_previous; }

InstallJournal* ThreadJournal() { return t_journal; }

bool JournalMoveAside(const std::wstring& path) {
  if (t_journal == nullptr) return false;
  // Nothing is deleted without its undo: once the journal cannot be written, deletions are skipped
  // and the step fails (JournaledOperations looks at broken()).
  return t_journal->broken() || t_journal->MoveAside(path);
}

void JournalCreation(const std::wstring& path) {
  if (t_journal != nullptr) t_journal->RecordCreation(path);
}

void JournalFolderRemoval(const std::wstring& path) {
  if (t_journal != nullptr) t_journal->RecordFolderRemoval(path);
}
