// The sample release as the HTTPS release server serves it, and task files made from it.
#pragma once

#include <functional>
#include <string>

#include "temp_folder.h"
#include "test_http_server.h"
#include "util/file_utils.h"
#include "util/json_utils.h"
#include "util/string_utils.h"

inline constexpr char kReleaseTaskFile[] = "RPA_Setup_Mini_Data_en.task";

// The release server's address of a file of the sample release.
inline std::string ReleaseUrl(const std::string& file) {
  return TlsServerUrl("QOR_TEST_HTTPS_PORT") + "/release/" + file;
}

// The folder the release server serves "/release/" from.
inline std::wstring ReleaseFolder() { return GetModuleFolderW() + L"..\\www\\release\\"; }

// The release's task file with edit applied, served as name.
inline void ServeEditedTaskFile(const std::wstring& name, const std::function<void(Json::Value&)>& edit) {
  Json::Value root = ParseJson(ReadBytes(GetModuleFolderW() + L"release\\" + Utf8ToWide(kReleaseTaskFile)));
  edit(root);
  // Over 2 KB whatever the edit, so the download's size test passes.
  root["padding"] = std::string(3000, ' ');
  WriteBytes(ReleaseFolder() + name, WriteJsonCompact(root));
}
