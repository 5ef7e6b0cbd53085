// The ZIP reader calls over minizip: an index of the archive's items taken at open, and items
// written to files with one handle each.
#include "zip/zip_reader.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <cwchar>
#include <new>
#include <vector>

#include <lzma/LzmaDec.h>
#include <minizip/unzip.h>
#include <zlib.h>

#include "util/file_utils.h"
#include "util/path_rules.h"
#include "util/scoped_handle.h"
#include "util/string_utils.h"

namespace {

// General purpose flag bits: the item is encrypted; its name and comment are UTF-8.
constexpr unsigned long kFlagEncrypted = 0x0001;
constexpr unsigned long kFlagUtf8Name = 0x0800;
// The archive is read through a window of this size: the central directory and the items' small
// headers cost one read per window instead of a seek and a read each.
constexpr size_t kReadWindowBytes = 1 << 20;
// Items are inflated through a buffer of this size: large reads and writes for a package of
// gigabytes, small enough to stay out of the way.
constexpr size_t kCopyBufferBytes = 1 << 20;
// A stored name's length is a 16-bit field.
constexpr size_t kMaxStoredNameBytes = 0xFFFF;
// The "version made by" host of archives whose external attributes hold DOS attributes.
constexpr unsigned long kHostDos = 0;
constexpr unsigned long kHostNtfs = 10;

// ZIP's LZMA method. Its data: the encoder's version (2 bytes), the length of the properties (2
// bytes, little-endian), the properties, then the LZMA stream.
constexpr unsigned long kMethodLzma = 14;
constexpr size_t kLzmaHeaderBytes = 4;
// The raw bytes of an LZMA item are read in pieces of this size.
constexpr size_t kLzmaInputBytes = 1 << 16;

// The archive file for minizip's reading functions: a file handle read through one window.
struct ArchiveFile {
  ScopedKernelHandle handle;
  uint64_t size = 0;
  uint64_t position = 0;
  std::vector<char> window;
  uint64_t windowStart = 0;
  size_t windowLength = 0;
  bool failed = false;
};

// Reads length bytes at offset straight from the file; the count read.
size_t ReadAt(ArchiveFile& file, uint64_t offset, char* buffer, size_t length) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file.handle.get(), at, nullptr, FILE_BEGIN)) {
    file.failed = true;
    return 0;
  }
  size_t done = 0;
  while (done < length) {
    DWORD read = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(length - done, 1u << 30));
    if (!ReadFile(file.handle.get(), buffer + done, chunk, &read, nullptr)) {
      file.failed = true;
      break;
    }
    if (read == 0) break;
    done += read;
  }
  return done;
}

// Takes the size of the file behind file's handle and its read window; null when either fails.
ArchiveFile* Prepared(std::unique_ptr<ArchiveFile> file) {
  LARGE_INTEGER size{};
  if (!file->handle || !GetFileSizeEx(file->handle.get(), &size)) return nullptr;
  file->size = static_cast<uint64_t>(size.QuadPart);
  try {
    file->window.resize(kReadWindowBytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return file.release();
}

voidpf ZCALLBACK OpenArchiveFile(voidpf, const void* name, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  std::unique_ptr<ArchiveFile> file(new (std::nothrow) ArchiveFile);
  if (!file) return nullptr;
  file->handle.reset(CreateFileW(static_cast<const wchar_t*>(name), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  return Prepared(std::move(file));
}

// Here the "name" is an open file handle: the reader reads through a duplicate of it, and closes
// only that.
voidpf ZCALLBACK OpenArchiveHandle(voidpf, const void* handle, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  std::unique_ptr<ArchiveFile> file(new (std::nothrow) ArchiveFile);
  if (!file) return nullptr;
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), const_cast<void*>(handle), GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  file->handle.reset(copy);
  return Prepared(std::move(file));
}

uLong ZCALLBACK ReadArchiveFile(voidpf, voidpf stream, void* buffer, uLong length) {
  ArchiveFile& file = *static_cast<ArchiveFile*>(stream);
  char* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < length && file.position < file.size) {
    const bool inWindow = file.position >= file.windowStart && file.position < file.windowStart + file.windowLength;
    if (!inWindow) {
      // A read as large as the window goes straight to the caller's buffer.
      if (length - done >= file.window.size()) {
        const size_t read = ReadAt(file, file.position, out + done, length - done);
        file.position += read;
        done += read;
        break;
      }
      file.windowStart = file.position;
      file.windowLength = ReadAt(file, file.position, file.window.data(), file.window.size());
      if (file.windowLength == 0) break;
    }
    const size_t offset = static_cast<size_t>(file.position - file.windowStart);
    const size_t take = std::min<size_t>(length - done, file.windowLength - offset);
    std::memcpy(out + done, file.window.data() + offset, take);
    file.position += take;
    done += take;
  }
  return static_cast<uLong>(done);
}

uLong ZCALLBACK WriteArchiveFile(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK TellArchiveFile(voidpf, voidpf stream) { return static_cast<ArchiveFile*>(stream)->position; }

long ZCALLBACK SeekArchiveFile(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  ArchiveFile& file = *static_cast<ArchiveFile*>(stream);
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      file.position = offset;
      return 0;
    case ZLIB_FILEFUNC_SEEK_CUR:
      file.position += offset;
      return 0;
    case ZLIB_FILEFUNC_SEEK_END:
      file.position = file.size + offset;
      return 0;
  }
  return -1;
}

int ZCALLBACK CloseArchiveFile(voidpf, voidpf stream) {
  delete static_cast<ArchiveFile*>(stream);
  return 0;
}

int ZCALLBACK ArchiveFileError(voidpf, voidpf stream) { return static_cast<ArchiveFile*>(stream)->failed ? 1 : 0; }

const ISzAlloc kLzmaAlloc = {[](ISzAllocPtr, size_t size) -> void* { return malloc(size); },
                             [](ISzAllocPtr, void* address) { free(address); }};

// Reads exactly length raw bytes of the open item; false when it ends first or cannot be read.
bool ReadRaw(unzFile file, Byte* buffer, unsigned length) {
  while (length > 0) {
    const int read = unzReadCurrentFile(file, buffer, length);
    if (read <= 0) return false;
    buffer += read;
    length -= static_cast<unsigned>(read);
  }
  return true;
}

// The decoded bytes of an LZMA item, whose raw bytes minizip reads (the item opened raw). Reads
// like unzReadCurrentFile: a count, 0 at the end, or a negative minizip or zlib error
// (Z_DATA_ERROR for data that cannot be decoded). minizip checks no CRC of a raw item: the reader
// keeps the CRC-32 of the bytes it decoded.
class LzmaItemReader {
 public:
  LzmaItemReader() { LzmaDec_Construct(&m_decoder); }
  ~LzmaItemReader() { LzmaDec_Free(&m_decoder, &kLzmaAlloc); }
  LzmaItemReader(const LzmaItemReader&) = delete;
  LzmaItemReader& operator=(const LzmaItemReader&) = delete;

  // Reads the header and sets the decoder up. Its dictionary is at most the item's size (the decoder
  // raises a smaller one to 4 KiB), which is all a stream of that size refers back to, so a
  // header's claim of gigabytes allocates nothing more. False for a header that is not LZMA's or
  // memory that cannot be had.
  bool Open(unzFile file, ZPOS64_T size) {
    Byte header[kLzmaHeaderBytes + LZMA_PROPS_SIZE];
    if (!ReadRaw(file, header, sizeof header)) return false;
    if (header[2] != LZMA_PROPS_SIZE || header[3] != 0) return false;
    Byte* properties = header + kLzmaHeaderBytes;
    uint32_t dictionary = 0;
    std::memcpy(&dictionary, properties + 1, sizeof dictionary);
    dictionary = static_cast<uint32_t>(std::min<ZPOS64_T>(dictionary, size));
    std::memcpy(properties + 1, &dictionary, sizeof dictionary);
    if (LzmaDec_Allocate(&m_decoder, properties, LZMA_PROPS_SIZE, &kLzmaAlloc) != SZ_OK) return false;
    try {
      m_input.resize(kLzmaInputBytes);
    } catch (const std::bad_alloc&) {
      return false;
    }
    LzmaDec_Init(&m_decoder);
    m_left = size;
    return true;
  }

  int Read(unzFile file, Byte* buffer, unsigned length) {
    unsigned done = 0;
    while (done < length && m_left > 0) {
      if (m_next == m_end) {
        const int read = unzReadCurrentFile(file, m_input.data(), static_cast<unsigned>(m_input.size()));
        if (read < 0) return read;
        if (read == 0) return Z_DATA_ERROR;  // the stream ends before the item's size
        m_next = 0;
        m_end = static_cast<size_t>(read);
      }
      SizeT produced = static_cast<SizeT>(std::min<ZPOS64_T>(length - done, m_left));
      SizeT consumed = m_end - m_next;
      ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
      if (LzmaDec_DecodeToBuf(&m_decoder, buffer + done, &produced, m_input.data() + m_next, &consumed, LZMA_FINISH_ANY,
                              &status) != SZ_OK) {
        return Z_DATA_ERROR;
      }
      m_crc = crc32(m_crc, buffer + done, static_cast<uInt>(produced));
      m_next += consumed;
      done += static_cast<unsigned>(produced);
      m_left -= produced;
      // The stream's end mark before the item's size.
      if (produced == 0 && consumed == 0 && status != LZMA_STATUS_NEEDS_MORE_INPUT) return Z_DATA_ERROR;
    }
    return static_cast<int>(done);
  }

  // The CRC-32 of the bytes read so far.
  uLong Crc() const { return m_crc; }

 private:
  CLzmaDec m_decoder;
  std::vector<Byte> m_input;
  size_t m_next = 0;
  size_t m_end = 0;
  ZPOS64_T m_left = 0;
  uLong m_crc = crc32(0, nullptr, 0);
};

struct ZipItem {
  std::wstring name;
  unz64_file_pos position{};
  unz_file_info64 info{};
};

bool IsFolderName(const std::wstring& name) { return !name.empty() && IsPathSeparator(name.back()); }

bool IsDeviceName(std::wstring piece) {
  // A device answers to its name with any extension and trailing blanks: "nul.txt", "CON ".
  piece = piece.substr(0, piece.find(L'.'));
  while (!piece.empty() && piece.back() == L' ') piece.pop_back();
  for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (EqualsIgnoreCaseW(piece, device)) return true;
  }
  if (piece.size() == 4 && piece[3] >= L'1' && piece[3] <= L'9') {
    const std::wstring stem = piece.substr(0, 3);
    return EqualsIgnoreCaseW(stem, L"COM") || EqualsIgnoreCaseW(stem, L"LPT");
  }
  return false;
}

// The item's times: the DOS time stored in the archive is local time.
FILETIME ItemTime(unsigned long dosDate) {
  FILETIME local{};
  FILETIME utc{};
  if (!DosDateTimeToFileTime(HIWORD(dosDate), LOWORD(dosDate), &local)) return {};
  if (!LocalFileTimeToFileTime(&local, &utc)) return {};
  return utc;
}

DWORD ItemAttributes(const ZipItem& item) {
  const unsigned long host = item.info.version >> 8;
  DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
  if (host == kHostDos || host == kHostNtfs) attributes = item.info.external_fa & 0xFF;
  if (IsFolderName(item.name)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  return attributes;
}

long ClampedSize(ZPOS64_T size) { return size > static_cast<ZPOS64_T>(LONG_MAX) ? LONG_MAX : static_cast<long>(size); }

// The folder part of a target path, "" when it has none.
std::wstring ParentFolder(const std::wstring& path) {
  const size_t last = path.find_last_of(L'\\');
  return last == std::wstring::npos ? std::wstring() : path.substr(0, last);
}

}  // namespace

struct ZipArchive {
  unzFile file = nullptr;
  std::wstring baseFolder;
  std::vector<ZipItem> items;
  std::vector<char> buffer;
};

bool IsSafeItemName(const std::wstring& name) {
  if (name.empty() || IsPathSeparator(name.front())) return false;
  if (name.find(L':') != std::wstring::npos) return false;
  for (const std::wstring& piece : SplitAnyW(name.c_str(), L"\\/")) {
    // "..", and names Windows trims to it or to nothing ("...", ". .").
    if (piece != L"." && piece.find_first_not_of(L". ") == std::wstring::npos) return false;
    if (IsDeviceName(piece)) return false;
  }
  return true;
}

std::wstring DecodeItemName(const std::string& bytes, unsigned long flags) {
  std::wstring name;
  if ((flags & kFlagUtf8Name) != 0 || TryUtf8ToWide(bytes, name)) {
    if (name.empty()) TryUtf8ToWide(bytes, name);
    return name;
  }
  return OemToWide(bytes);
}

namespace {

// The archive minizip opens with open (given name), with its items indexed; null when it is not a
// readable ZIP archive.
HZIP OpenIndexed(const void* name, open64_file_func open) {
  zlib_filefunc64_def functions{open, &ReadArchiveFile, &WriteArchiveFile, &TellArchiveFile, &SeekArchiveFile,
                                &CloseArchiveFile, &ArchiveFileError, nullptr};
  unzFile file = unzOpen2_64(name, &functions);
  if (file == nullptr) return nullptr;

  std::unique_ptr<ZipArchive> archive(new (std::nothrow) ZipArchive);
  if (!archive) {
    unzClose(file);
    return nullptr;
  }
  archive->file = file;
  int result = unzGoToFirstFile(file);
  // Room for the longest name the format can store, so each item is read once.
  std::string rawName(kMaxStoredNameBytes, '\0');
  while (result == UNZ_OK) {
    ZipItem item;
    if (unzGetCurrentFileInfo64(file, &item.info, rawName.data(), static_cast<uLong>(rawName.size()), nullptr, 0,
                                nullptr, 0) != UNZ_OK ||
        unzGetFilePos64(file, &item.position) != UNZ_OK) {
      break;
    }
    item.name = DecodeItemName(rawName.substr(0, item.info.size_filename), item.info.flag);
    archive->items.push_back(std::move(item));
    result = unzGoToNextFile(file);
  }
  // An archive whose central directory cannot be read to its end is no archive to unpack.
  if (result != UNZ_END_OF_LIST_OF_FILE) {
    CloseZip(archive.release());
    return nullptr;
  }
  return archive.release();
}

}  // namespace

HZIP OpenZip(const wchar_t* path, const char* password, DWORD kind) {
  if (path == nullptr || *path == L'\0' || password != nullptr || kind != ZIP_FILENAME) return nullptr;
  return OpenIndexed(path, &OpenArchiveFile);
}

HZIP OpenZipFile(HANDLE file) {
  if (file == nullptr || file == INVALID_HANDLE_VALUE) return nullptr;
  return OpenIndexed(file, &OpenArchiveHandle);
}

DWORD SetUnzipBaseDir(HZIP zip, const wchar_t* folder) {
  if (zip == nullptr || folder == nullptr) return ZR_ARGS;
  zip->baseFolder = folder;
  while (!zip->baseFolder.empty() && IsPathSeparator(zip->baseFolder.back()) && !IsVolumeRootW(zip->baseFolder)) {
    zip->baseFolder.pop_back();
  }
  return ZR_OK;
}

DWORD GetZipItem(HZIP zip, int index, ZIPENTRY* entry) {
  if (zip == nullptr || entry == nullptr) return ZR_ARGS;
  *entry = ZIPENTRY{};
  if (index == -1) {
    entry->index = static_cast<int>(zip->items.size() > INT_MAX ? INT_MAX : zip->items.size());
    return ZR_OK;
  }
  if (index < 0 || static_cast<size_t>(index) >= zip->items.size()) return ZR_NOTFOUND;
  const ZipItem& item = zip->items[static_cast<size_t>(index)];
  entry->index = index;
  wcsncpy(entry->name, item.name.c_str(), kMaxItemNameChars);
  entry->attr = ItemAttributes(item);
  entry->mtime = ItemTime(item.info.dosDate);
  entry->atime = entry->mtime;
  entry->ctime = entry->mtime;
  entry->comp_size = ClampedSize(item.info.compressed_size);
  entry->unc_size = ClampedSize(item.info.uncompressed_size);
  return item.name.size() > kMaxItemNameChars ? ZR_LONGNAME : ZR_OK;
}

DWORD UnzipItem(HZIP zip, int index, const wchar_t* name, unsigned int /*length*/, DWORD kind) {
  if (zip == nullptr || name == nullptr || kind != ZIP_FILENAME) return ZR_ARGS;
  if (index < 0 || static_cast<size_t>(index) >= zip->items.size()) return ZR_NOTFOUND;
  const std::wstring itemName(name);
  if (!IsSafeItemName(itemName)) return ZR_UNSAFE;
  const ZipItem& item = zip->items[static_cast<size_t>(index)];
  if (item.name.size() > kMaxItemNameChars) return ZR_LONGNAME;

  std::wstring target = itemName;
  for (wchar_t& c : target) c = c == L'/' ? L'\\' : c;
  if (!zip->baseFolder.empty()) target = EnsureTrailingBackslashW(zip->baseFolder.c_str()) + target;
  // The last error of a failed folder creation may come from a probe of an existing level, which
  // says nothing about why: the caller gets one that names the kind of failure.
  if (IsFolderName(itemName) || (ItemAttributes(item) & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    if (CreateDirectoryTree(target.c_str())) return ZR_OK;
    SetLastError(ERROR_PATH_NOT_FOUND);
    return ZR_NOFILE;
  }
  if (item.info.flag & kFlagEncrypted) return ZR_FLATE;
  const std::wstring parent = ParentFolder(target);
  if (!parent.empty() && !IsDirectoryW(parent.c_str()) && !CreateDirectoryTree(parent.c_str())) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return ZR_NOFILE;
  }

  unz64_file_pos position = item.position;
  if (unzGoToFilePos64(zip->file, &position) != UNZ_OK) return ZR_READ;
  // minizip inflates the other items and checks their CRC; an LZMA item's raw bytes are decoded
  // here.
  const bool lzma = item.info.compression_method == kMethodLzma;
  if (unzOpenCurrentFile2(zip->file, nullptr, nullptr, lzma ? 1 : 0) != UNZ_OK) return ZR_FLATE;
  LzmaItemReader lzmaReader;
  if (lzma && !lzmaReader.Open(zip->file, item.info.uncompressed_size)) {
    unzCloseCurrentFile(zip->file);
    return ZR_FLATE;
  }

  // An existing read-only file of an earlier installation is replaced like any other.
  const DWORD existing = GetFileAttributesW(target.c_str());
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(target.c_str(), existing & ~FILE_ATTRIBUTE_READONLY);
  }
  ScopedKernelHandle output(CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!output) {
    const DWORD error = GetLastError();
    unzCloseCurrentFile(zip->file);
    SetLastError(error);
    return ZR_NOFILE;
  }
  if (zip->buffer.size() != kCopyBufferBytes) {
    try {
      zip->buffer.resize(kCopyBufferBytes);
    } catch (const std::bad_alloc&) {
      unzCloseCurrentFile(zip->file);
      output.reset();
      DeleteFileW(target.c_str());
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return ZR_NOFILE;
    }
  }

  DWORD result = ZR_OK;
  DWORD writeError = ERROR_SUCCESS;
  ZPOS64_T written = 0;
  for (;;) {
    const unsigned room = static_cast<unsigned>(zip->buffer.size());
    const int read = lzma ? lzmaReader.Read(zip->file, reinterpret_cast<Byte*>(zip->buffer.data()), room)
                          : unzReadCurrentFile(zip->file, zip->buffer.data(), room);
    if (read == 0) break;
    if (read < 0) {
      result = read == Z_DATA_ERROR ? ZR_FLATE : ZR_READ;
      break;
    }
    DWORD done = 0;
    if (!WriteFile(output.get(), zip->buffer.data(), static_cast<DWORD>(read), &done, nullptr) ||
        done != static_cast<DWORD>(read)) {
      writeError = GetLastError();
      // A short write without an error: no room left.
      if (writeError == ERROR_SUCCESS) writeError = ERROR_DISK_FULL;
      result = ZR_NOFILE;
      break;
    }
    written += static_cast<ZPOS64_T>(read);
  }
  const int closed = unzCloseCurrentFile(zip->file);
  const bool crcMatches = lzma ? lzmaReader.Crc() == item.info.crc : closed != UNZ_CRCERROR;
  if (result == ZR_OK && (!crcMatches || written != item.info.uncompressed_size)) result = ZR_CORRUPT;
  if (result == ZR_OK) {
    const FILETIME modified = ItemTime(item.info.dosDate);
    SetFileTime(output.get(), nullptr, nullptr, &modified);
    return ZR_OK;
  }
  // A cut or damaged file must not stay behind looking complete. The caller may ask the system
  // why a write failed.
  output.reset();
  DeleteFileW(target.c_str());
  SetLastError(writeError);
  return result;
}

DWORD CloseZip(HZIP zip) {
  if (zip == nullptr) return ZR_ARGS;
  unzClose(zip->file);
  delete zip;
  return ZR_OK;
}
