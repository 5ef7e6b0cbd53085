// Archive extraction of the task engine: the data package item by item with progress and the
// recovery for files still in use, and plain ZIP unpacking.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// Progress sink of an unpacking: percent and the caller's context.
using UnzipProgressCallback = void (*)(int percent, void* context);

// The percentage reached before item index of count items (index * 100 / count), 0 for no items.
int UnzipPercent(int index, int count);

// The name a file in use is moved to before its replacement is written: target, "_", the tick count
// in lower-case hexadecimal and "_bakfile". "" when that would exceed 259 characters.
std::wstring UnzipAsidePath(const std::wstring& target, uint32_t tick);

// Whether this process moved a file that another program held aside and had it deleted at the
// next restart: the install is complete, the old file goes only then.
bool RestartNeededForHeldFiles();
// Notes that a file another program held is deleted at the next restart (the install's backup).
void NoteRestartNeededForHeldFiles();

// The file an item is written to: savePath, a backslash, and the item name with every "/" turned
// into "\".
std::wstring UnzipTargetPath(const std::wstring& savePath, const std::wstring& itemName);

// The paths an unpacking of the archive below savePath writes, in the archive's order: a file item's
// target (UnzipTargetPath), a folder item's with a trailing backslash. Items the reader refuses (a
// name that leaves the folder or is cut) are not listed. Empty when the archive cannot be read.
// The archive is read from the open file (its position moves) or from the file at zipPath.
std::vector<std::wstring> UnzipTargetsOfHeldFile(HANDLE archive, const std::wstring& savePath);
std::vector<std::wstring> UnzipTargetsOfFile(const std::wstring& zipPath, const std::wstring& savePath);

// The ZIP unpacking operations (gathered into CPubInst). Item names that would leave the save
// folder, and names longer than the reader's item description holds (kMaxItemNameChars), are
// refused by the reader and fail the unpacking.
class CArchiveOps {
 public:
  // Unpacks every item of the ZIP archive zipPath below savePath. False, with an ERROR line, for a
  // missing or unreadable archive or an item that cannot be written; an item whose sizes are both
  // 0 passes even when the reader reports an inflate error.
  static bool DoUnZip(const std::wstring& zipPath, const std::wstring& savePath);

  // Unpacks the data package below savePath, calling progressCallback (when it and progressContext
  // are set) once for each change of the whole percentage, never with 0 or 100. An item whose old
  // file is held by another program (sharing, access or lock violation, a mapped file) is retried
  // once after freeing the file: an ".exe" held by a running program is ended by image name and
  // deleted, any other file is moved aside (UnzipAsidePath) and scheduled for deletion at the next
  // reboot. False, with an ERROR line, when the archive cannot be read or an item cannot be
  // written (a damaged package or a full disk fails here, without that recovery); false, with a
  // WARN line, when the worker is asked to stop between two items.
  static bool DoUnZipFileSetupData(const std::wstring& zipPath, const std::wstring& savePath,
                                   UnzipProgressCallback progressCallback, void* progressContext);
  // The same for the data package in an open file (read access): what is unpacked is what that
  // handle reads, whatever the file's name leads to now. An invalid handle or a file that is no
  // readable archive fails as an archive that cannot be opened.
  static bool DoUnZipHeldSetupData(HANDLE package, const std::wstring& savePath, UnzipProgressCallback progressCallback,
                                   void* progressContext);
  // Deletes the package behind the handle (opened with DELETE access): the file goes when its last
  // handle is closed. False, with an ERROR line, when the system refuses.
  static bool DoDelHeldSetupData(HANDLE package);
};
