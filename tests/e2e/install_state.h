// What an install leaves on the machine, written as sorted lines so that two installs can be
// compared line by line: its files, its services, registry values, links and autostart entry.
#pragma once

#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "product_machine.h"
#include "registry_test_support.h"
#include "setup_folders.h"
#include "temp_folder.h"
#include "util/file_utils.h"
#include "util/string_utils.h"
#include "zip/zip_reader.h"

namespace e2e {

// The file items of a data package: relative path with backslashes -> size.
inline std::map<std::wstring, long> PackageItems(const std::wstring& package) {
  std::map<std::wstring, long> items;
  const HZIP zip = OpenZip(package.c_str(), nullptr, ZIP_FILENAME);
  if (zip == nullptr) return items;
  ZIPENTRY archive;
  GetZipItem(zip, -1, &archive);
  for (int i = 0; i < archive.index; ++i) {
    ZIPENTRY entry;
    if (GetZipItem(zip, i, &entry) != ZR_OK || (entry.attr & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    std::wstring name = entry.name;
    std::replace(name.begin(), name.end(), L'/', L'\\');
    items[name] = entry.unc_size;
  }
  CloseZip(zip);
  return items;
}

// Every file below folder as "<relative path> <size> <hash of the bytes>", in the given order.
// What the stand-in programs write when they are started ("*.started") is not the install's.
inline void ListFiles(const std::wstring& folder, const std::wstring& relative, std::vector<std::string>& lines) {
  std::vector<FolderEntry> entries;
  ListFolderW(folder, entries);
  for (const FolderEntry& entry : entries) {
    const std::wstring name = relative + L"\\" + entry.name;
    if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      lines.push_back("folder " + WideToUtf8(name));
      ListFiles(entry.path, name, lines);
      continue;
    }
    if (name.size() > 8 && name.compare(name.size() - 8, 8, L".started") == 0) continue;
    const std::string bytes = ReadBytes(entry.path);
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    lines.push_back("file " + WideToUtf8(name) + " " + std::to_string(bytes.size()) + " " + std::to_string(hash));
  }
}

inline void ListValues(const std::wstring& name, const regtest::KeyCopy& key, std::vector<std::string>& lines) {
  lines.push_back("key " + WideToUtf8(name));
  for (const auto& [valueName, value] : key.values) {
    std::string text(value.bytes.begin(), value.bytes.end());
    if (value.type == REG_SZ || value.type == REG_EXPAND_SZ) {
      text = WideToUtf8(std::wstring(reinterpret_cast<const wchar_t*>(value.bytes.data()), value.bytes.size() / 2));
    }
    lines.push_back("value " + WideToUtf8(name + L"\\" + valueName) + " = " + std::to_string(value.type) + ":" + text);
  }
  for (const auto& [subName, sub] : key.subkeys) ListValues(name + L"\\" + subName, sub, lines);
}

// The machine as the release's install leaves it, for the install in folder.
inline std::vector<std::string> InstallState(const std::wstring& folder) {
  std::vector<std::string> lines;
  ListFiles(folder, L"", lines);
  // The run folder, with the data package, is gone after an install (the kept folder holds the
  // bytes of a download given up, for the next install; it is no install's).
  for (const std::wstring& left : RunFoldersLeft()) {
    if (_wcsicmp(GetFileNamePartW(left.c_str()).c_str(), kKeptFolderName) == 0) continue;
    lines.push_back("run folder left " + WideToUtf8(left));
  }

  for (const wchar_t* service : product::kServices) {
    DWORD state = 0;
    if (!product::ServiceExists(service, &state)) continue;
    lines.push_back("service " + WideToUtf8(service) + " state " + std::to_string(state) + " " +
                    WideToUtf8(product::ServiceConfigText(service)));
  }
  for (const auto& [key, view] : product::InstallKeys()) {
    regtest::KeyCopy copy;
    if (regtest::CopyKey(HKEY_LOCAL_MACHINE, key, view, copy)) {
      ListValues((view == regtest::kView32 ? L"32:" : L"64:") + key, copy, lines);
    }
  }
  lines.push_back("autostart " + WideToUtf8(product::RegText(product::kRunKey, L"QOR FrontRobot")));
  for (const wchar_t* link : product::kDesktopLinks) {
    if (Exists(CPubInst::GetDesktopLinkPath(link))) lines.push_back("desktop link " + WideToUtf8(link));
  }
  std::vector<FolderEntry> menu;
  ListFolderW(CPubInst::GetStartMenuFolder(), menu);
  for (const FolderEntry& entry : menu) lines.push_back("start menu " + WideToUtf8(entry.name));
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The lines only one of two states has, each marked "-" (only in expected) or "+" (only in actual).
inline std::string StateDifference(const std::vector<std::string>& expected, const std::vector<std::string>& actual) {
  std::vector<std::string> missing;
  std::vector<std::string> extra;
  std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(), std::back_inserter(missing));
  std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(), std::back_inserter(extra));
  std::string text;
  for (const std::string& line : missing) text += "- " + line + "\n";
  for (const std::string& line : extra) text += "+ " + line + "\n";
  return text;
}

}  // namespace e2e
