// The install workflow's numbered failure table and its error document.
#include "tasks/install_result.h"

#include <json/value.h>

#include "util/json_utils.h"
#include "util/string_utils.h"

namespace {

// Turns a failure number into a key, a description and a compact JSON document. Both lookups go
// through RowOf, so key and description come from the same table row, and MakeInstallErrorJson
// adds them to the caller's message and base document. The table is constant, so no changing state
// is shared.
struct FailureRow {
  const char* key;
  const wchar_t* description;
};

// Indexed by failure number; the first row stands for every number without a row of its own.
constexpr FailureRow kFailureTable[] = {
    {"Install_ErrorCode_None", L"\u672a\u77e5\u9519\u8bef"},
    {"Install_ErrorCode_MakeDir", L"\u521b\u5efa\u6587\u4ef6\u76ee\u5f55\u5931\u8d25"},
    {"Install_ErrorCode_ReadResource", L"\u4ece\u8d44\u6e90\u4e2d\u8bfb\u53d6\u914d\u7f6e\u5931\u8d25"},
    {"Install_ErrorCode_ReleaseResource", L"\u4ece\u8d44\u6e90\u4e2d\u91ca\u653e\u6587\u4ef6\u5931\u8d25"},
    {"Install_ErrorCode_Invalid_Config", L"\u65e0\u6548\u7684\u914d\u7f6e"},
    {"Install_ErrorCode_Unzip", L"\u89e3\u538b\u6587\u4ef6\u5931\u8d25"},
    {"Install_ErrorCode_ReadFile", L"\u8bfb\u53d6\u6587\u4ef6\u5931\u8d25"},
    {"Install_ErrorCode_Download", L"\u4e0b\u8f7d\u5931\u8d25"},
    {"Install_ErrorCode_InitTask", L"\u5b89\u88c5\u524d\u7f6e\u4efb\u52a1\u6267\u884c\u5931\u8d25"},
    {"Install_ErrorCode_InstallTask", L"\u5b89\u88c5\u5931\u8d25"},
    {"Install_ErrorCode_EndTask", L"\u5b89\u88c5\u540e\u7f6e\u4efb\u52a1\u6267\u884c\u5931\u8d25"},
    {"Install_ErrorCode_UninstallTask", L"\u5378\u8f7d\u4efb\u52a1\u6267\u884c\u5931\u8d25"},
};
// Catches a missing or surplus row but not a wrong order: each row has to stand at the position of
// its enum number.
static_assert(sizeof kFailureTable / sizeof kFailureTable[0] == kInstallErrorCodeCount);

// Base documents this short cannot hold an object worth copying.
constexpr size_t kMinBaseSize = 5;

const FailureRow& RowOf(int32_t code) {
  // Keeps the index inside the table: -1 and 12 both get row 0. A number appended to the enum also
  // falls there until this upper bound is raised.
  if (code < Install_ErrorCode_MakeDir || code > Install_ErrorCode_UninstallTask) return kFailureTable[0];
  return kFailureTable[code];
}

}  // namespace

const char* InstallErrorKey(int32_t code) { return RowOf(code).key; }

std::string InstallErrorDescription(int32_t code) { return WideToUtf8(RowOf(code).description); }

std::string MakeInstallErrorJson(int32_t code, const std::string& message, const std::string& base) {
  Json::Value document(Json::objectValue);
  if (base.size() >= kMinBaseSize) {
    // A base that does not parse, or is not an object, is dropped without a log line; the document
    // then holds just the four members set below.
    const std::optional<Json::Value> parsed = TryParseJson(base);
    if (parsed && parsed->isObject()) {
      document = *parsed;
      document.removeMember("ret");
    }
  }
  // Set after the base is copied, so these values replace members of the same name. An unknown
  // number is kept as given: 99 is written as 99 beside the key of row 0.
  document["code"] = code;
  document["code_desc"] = InstallErrorKey(code);
  document["msg"] = message;
  document["desc"] = InstallErrorDescription(code);
  return WriteJsonCompact(document);
}
