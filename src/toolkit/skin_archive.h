// The skin's files: a ZIP archive held in memory (the program's resource) or, for skin authors'
// tools, a folder on disk. Nothing is ever extracted to disk.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CSkinArchive {
 public:
  CSkinArchive();
  ~CSkinArchive();
  CSkinArchive(const CSkinArchive&) = delete;
  CSkinArchive& operator=(const CSkinArchive&) = delete;

  // Reads the skin from a copy of a ZIP archive without password; false (and the skin empty)
  // when the bytes are not a readable ZIP archive.
  bool OpenZip(const void* data, size_t size);
  // Reads the skin from the files under a folder; false when the folder does not exist.
  bool OpenFolder(const std::wstring& folder);
  // Forgets the skin.
  void Close();

  bool IsOpen() const;

  // The bytes of a file named from the skin's root ("bg/a.png", either slash, any case);
  // nullopt when it is missing or cannot be read.
  std::optional<std::string> Read(const std::wstring& name) const;

  // The names of all files of the skin, with forward slashes, in name order.
  std::vector<std::wstring> List() const;

 private:
  struct Zip;
  std::unique_ptr<Zip> m_zip;
  std::wstring m_folder;
};

// The lookup form of a file name: forward slashes, lower case, no leading slash.
std::wstring NormalizeSkinPath(const std::wstring& name);
