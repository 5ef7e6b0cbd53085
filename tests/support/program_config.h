// The configuration the program carries in its resources, changed in a copy of the program as a
// build for another site would carry it.
#pragma once

#include <windows.h>

#include <string>

#include "resource_ids.h"
#include "util/json_utils.h"

namespace e2e {

inline BOOL CALLBACK TakeResourceLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR found) {
  *reinterpret_cast<WORD*>(found) = language;
  return FALSE;
}

// Points the program's install events at url (the "LogSer" member of its configuration). False
// when the program or its configuration cannot be read or written.
inline bool SetProgramLogServer(const std::wstring& program, const std::string& url) {
  std::string text;
  WORD language = 0;
  const HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return false;
  const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(IDR_INSTALL_CONFIG), L"CONFIG");
  if (found != nullptr) {
    EnumResourceLanguagesW(module, L"CONFIG", MAKEINTRESOURCEW(IDR_INSTALL_CONFIG), &TakeResourceLanguage,
                           reinterpret_cast<LONG_PTR>(&language));
    text.assign(static_cast<const char*>(LockResource(LoadResource(module, found))), SizeofResource(module, found));
  }
  FreeLibrary(module);
  Json::Value config = ParseJson(text);
  if (!config.isObject()) return false;
  config["LogSer"] = url;
  std::string patched = WriteJsonCompact(config);
  const HANDLE update = BeginUpdateResourceW(program.c_str(), FALSE);
  if (update == nullptr) return false;
  if (!UpdateResourceW(update, L"CONFIG", MAKEINTRESOURCEW(IDR_INSTALL_CONFIG), language, patched.data(),
                       static_cast<DWORD>(patched.size()))) {
    EndUpdateResourceW(update, TRUE);
    return false;
  }
  return EndUpdateResourceW(update, FALSE) != FALSE;
}

}  // namespace e2e
