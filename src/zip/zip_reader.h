// The ZIP reader calls the engine unpacks with: open an archive, name the folder its items go to,
// describe an item, write an item, close. Stored, deflated and LZMA entries, ZIP64 archives
// included.
#pragma once

#include <windows.h>

#include <string>

// An open archive; null when none could be opened.
struct ZipArchive;
using HZIP = ZipArchive*;

// Result codes. Stable numbers: append only.
inline constexpr DWORD ZR_OK = 0;
inline constexpr DWORD ZR_NOFILE = 0x00000200;    // the target file cannot be created or written
inline constexpr DWORD ZR_NOTFOUND = 0x00000500;  // no item of that index
inline constexpr DWORD ZR_CORRUPT = 0x00000700;   // the item's CRC or length does not match its header
inline constexpr DWORD ZR_READ = 0x00000800;      // the archive cannot be read at the item
inline constexpr DWORD ZR_ARGS = 0x00010000;      // a null handle or argument, or an unknown kind
inline constexpr DWORD ZR_UNSAFE = 0x00020000;    // the item's name would leave the base folder
inline constexpr DWORD ZR_LONGNAME = 0x00040000;  // the item's name does not fit ZIPENTRY::name
inline constexpr DWORD ZR_FLATE = 0x05000000;     // the item's compressed data cannot be inflated

// The kind of the path given to OpenZip and UnzipItem: a file name (the only kind the engine uses).
inline constexpr DWORD ZIP_FILENAME = 2;

// Description of one item, or of the whole archive (index -1: index holds the number of items).
struct ZIPENTRY {
  int index = 0;
  wchar_t name[MAX_PATH] = {};  // relative, "/" or "\" separated; a longer name is cut to 259 characters
  DWORD attr = 0;               // FILE_ATTRIBUTE_DIRECTORY marks a folder item
  FILETIME atime = {};
  FILETIME ctime = {};
  FILETIME mtime = {};  // the item's modification time, as UTC
  long comp_size = 0;   // 32-bit sizes as the engine reads them; larger items report LONG_MAX
  long unc_size = 0;
};

// Opens the archive file path (kind ZIP_FILENAME; password must be null). Null when the file is
// missing or is not a readable ZIP archive (a truncated one included).
HZIP OpenZip(const wchar_t* path, const char* password, DWORD kind);
// Opens the archive in the open file (read access) from its first byte; the archive reads through a
// duplicate of the handle (which shares, and moves, its file position), so the caller may close
// file at any time. Null when it is not a readable ZIP archive.
HZIP OpenZipFile(HANDLE file);

// The folder item names are relative to when unpacking; it is created when items are written.
DWORD SetUnzipBaseDir(HZIP zip, const wchar_t* folder);

// The most characters an item name may have: what ZIPENTRY::name holds.
inline constexpr size_t kMaxItemNameChars = MAX_PATH - 1;

// Describes item index into entry; index -1 describes the archive. ZR_NOTFOUND for an index out
// of range; ZR_LONGNAME, with the entry filled and its name cut, for an item whose name is longer
// than kMaxItemNameChars.
DWORD GetZipItem(HZIP zip, int index, ZIPENTRY* entry);

// Writes item index to name (kind ZIP_FILENAME), a path relative to the base folder with "/" or
// "\" separators; folders along the way are created and a folder item creates its folder. The
// file gets the item's modification time. A name that would leave the base folder (IsSafeItemName)
// is refused with ZR_UNSAFE before anything is written, and so is, with ZR_LONGNAME, any name for
// an item whose own name is longer than kMaxItemNameChars: the name a caller has for it is a cut
// one, naming another file. A CRC or length mismatch (ZR_CORRUPT) or data that cannot be inflated
// (ZR_FLATE) deletes the partly written file. On ZR_NOFILE the system's last error says why the
// file could not be created or written (ERROR_SHARING_VIOLATION for a file held open by another
// program, ERROR_DISK_FULL, ...), or is ERROR_PATH_NOT_FOUND when its folder could not be made.
DWORD UnzipItem(HZIP zip, int index, const wchar_t* name, unsigned int length, DWORD kind);

// Releases the archive; ZR_OK, or ZR_ARGS for null.
DWORD CloseZip(HZIP zip);

// Whether an item name stays inside the folder it is unpacked to: not empty; no rooted, drive or
// network path; no ".." level; no ":" (drives, alternate data streams); no level that names a
// device (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$, with or without an extension).
bool IsSafeItemName(const std::wstring& name);

// The wide name of an item from its stored bytes: UTF-8 when the archive marks it so (general
// purpose flag bit 11) or when the bytes are valid UTF-8, else the OEM code page.
std::wstring DecodeItemName(const std::string& bytes, unsigned long flags);
