// The skin's files from a ZIP archive in memory or from a folder.
#include "toolkit/skin_archive.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include <minizip/unzip.h>

#include "util/scoped_handle.h"
#include "util/string_utils.h"

namespace {

// minizip reads the archive through these callbacks over the bytes we hold.
struct MemoryStream {
  const std::string* bytes;
  ZPOS64_T position;
};

voidpf ZCALLBACK OpenMemory(voidpf opaque, const void*, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  return new MemoryStream{static_cast<const std::string*>(opaque), 0};
}

uLong ZCALLBACK ReadMemory(voidpf, voidpf stream, void* buffer, uLong size) {
  auto* memory = static_cast<MemoryStream*>(stream);
  const ZPOS64_T available = memory->bytes->size() - std::min<ZPOS64_T>(memory->position, memory->bytes->size());
  const uLong count = static_cast<uLong>(std::min<ZPOS64_T>(size, available));
  std::memcpy(buffer, memory->bytes->data() + memory->position, count);
  memory->position += count;
  return count;
}

uLong ZCALLBACK WriteMemory(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK TellMemory(voidpf, voidpf stream) { return static_cast<MemoryStream*>(stream)->position; }

long ZCALLBACK SeekMemory(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* memory = static_cast<MemoryStream*>(stream);
  ZPOS64_T base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR)
    base = memory->position;
  else if (origin == ZLIB_FILEFUNC_SEEK_END)
    base = memory->bytes->size();
  if (base + offset > memory->bytes->size()) return -1;
  memory->position = base + offset;
  return 0;
}

int ZCALLBACK CloseMemory(voidpf, voidpf stream) {
  delete static_cast<MemoryStream*>(stream);
  return 0;
}

int ZCALLBACK ErrorMemory(voidpf, voidpf) { return 0; }

// Entry names carry the UTF-8 flag (bit 11) or are in the ANSI code page.
constexpr uLong kUtf8NameFlag = 1u << 11;

void ListFolder(const std::wstring& root, const std::wstring& relative, std::vector<std::wstring>& names) {
  WIN32_FIND_DATAW found{};
  ScopedFindHandle find(FindFirstFileW((root + relative + L"*").c_str(), &found));
  if (!find) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ListFolder(root, relative + name + L"\\", names);
    } else {
      std::wstring path = relative + name;
      std::replace(path.begin(), path.end(), L'\\', L'/');
      names.push_back(path);
    }
  } while (FindNextFileW(find.get(), &found));
}

}  // namespace

struct CSkinArchive::Zip {
  std::string bytes;
  unzFile file = nullptr;
  std::map<std::wstring, unz64_file_pos> entries;  // by normalized name
  std::vector<std::wstring> names;                 // as stored

  ~Zip() {
    if (file != nullptr) unzClose(file);
  }
};

std::wstring NormalizeSkinPath(const std::wstring& name) {
  std::wstring path = name;
  std::replace(path.begin(), path.end(), L'\\', L'/');
  path.erase(0, path.find_first_not_of(L'/'));
  CharLowerBuffW(path.data(), static_cast<DWORD>(path.size()));
  return path;
}

CSkinArchive::CSkinArchive() = default;
CSkinArchive::~CSkinArchive() = default;

bool CSkinArchive::OpenZip(const void* data, size_t size) {
  Close();
  if (data == nullptr || size == 0) return false;
  auto zip = std::make_unique<Zip>();
  zip->bytes.assign(static_cast<const char*>(data), size);
  zlib_filefunc64_def functions{OpenMemory, ReadMemory,  WriteMemory, TellMemory,
                                SeekMemory, CloseMemory, ErrorMemory, &zip->bytes};
  zip->file = unzOpen2_64("skin", &functions);
  if (zip->file == nullptr) return false;
  for (int status = unzGoToFirstFile(zip->file); status == UNZ_OK; status = unzGoToNextFile(zip->file)) {
    unz_file_info64 info{};
    char name[MAX_PATH * 2] = {};
    if (unzGetCurrentFileInfo64(zip->file, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
      return false;
    const std::wstring wide = (info.flag & kUtf8NameFlag) ? Utf8ToWide(name) : AnsiToWide(name);
    if (wide.empty() || wide.back() == L'/') continue;  // folder entries
    unz64_file_pos position{};
    if (unzGetFilePos64(zip->file, &position) != UNZ_OK) return false;
    zip->entries[NormalizeSkinPath(wide)] = position;
    zip->names.push_back(wide);
  }
  std::sort(zip->names.begin(), zip->names.end());
  m_zip = std::move(zip);
  return true;
}

bool CSkinArchive::OpenFolder(const std::wstring& folder) {
  Close();
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  m_folder = folder;
  if (m_folder.back() != L'\\' && m_folder.back() != L'/') m_folder += L'\\';
  return true;
}

void CSkinArchive::Close() {
  m_zip.reset();
  m_folder.clear();
}

bool CSkinArchive::IsOpen() const { return m_zip != nullptr || !m_folder.empty(); }

std::optional<std::string> CSkinArchive::Read(const std::wstring& name) const {
  const std::wstring key = NormalizeSkinPath(name);
  if (key.empty()) return std::nullopt;
  if (!m_folder.empty()) {
    std::wstring path = m_folder + key;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    ScopedKernelHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart > INT32_MAX) return std::nullopt;
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!bytes.empty() && (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                           read != bytes.size())) {
      return std::nullopt;
    }
    return bytes;
  }
  if (m_zip == nullptr) return std::nullopt;
  const auto entry = m_zip->entries.find(key);
  if (entry == m_zip->entries.end()) return std::nullopt;
  unz64_file_pos position = entry->second;
  unz_file_info64 info{};
  if (unzGoToFilePos64(m_zip->file, &position) != UNZ_OK ||
      unzGetCurrentFileInfo64(m_zip->file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
      info.uncompressed_size > INT32_MAX || unzOpenCurrentFile(m_zip->file) != UNZ_OK) {
    return std::nullopt;
  }
  std::string bytes(static_cast<size_t>(info.uncompressed_size), '\0');
  const int read =
      bytes.empty() ? 0 : unzReadCurrentFile(m_zip->file, bytes.data(), static_cast<unsigned>(bytes.size()));
  // Closing checks the entry's CRC.
  const int closed = unzCloseCurrentFile(m_zip->file);
  if (read != static_cast<int>(bytes.size()) || closed != UNZ_OK) return std::nullopt;
  return bytes;
}

std::vector<std::wstring> CSkinArchive::List() const {
  if (m_zip != nullptr) return m_zip->names;
  std::vector<std::wstring> names;
  if (!m_folder.empty()) ListFolder(m_folder, L"", names);
  std::sort(names.begin(), names.end());
  return names;
}
