// Registry state saved before an install step changes it, and put back exactly by a rollback.
#include "engine/registry_snapshot.h"

#include <cstring>

#include "engine/registry_ops.h"
#include "log/log.h"
#include "util/scoped_handle.h"
#include "util/string_utils.h"

namespace {

constexpr char kRefusedLine[] = "[RegistrySnapshot::%s] refused, %s: %s\\%s";
constexpr char kCallFailedLine[] = "[RegistrySnapshot::%s] %s failed for %s\\%s, %ld.";

constexpr char kSaveTree[] = "SaveTree";
constexpr char kRestoreTree[] = "RestoreTree";
constexpr char kSaveValue[] = "SaveValue";
constexpr char kRestoreValue[] = "RestoreValue";

// A key whose values change while they are listed is listed again, at most this many times in all.
constexpr int kReadAttempts = 3;
// Longest key name the registry holds, without the terminating zero.
constexpr DWORD kMaxKeyNameChars = 255;
// What frames the bytes handed to RegSetValueExW (see SetExactValue).
constexpr size_t kFrameBytes = sizeof(wchar_t);
constexpr BYTE kFrameByte = 0xFF;

// Member names of the saved forms.
constexpr char kRootKey[] = "root";
constexpr char kPathKey[] = "path";
constexpr char kViewKey[] = "view";
constexpr char kKeyKey[] = "key";
constexpr char kValuesKey[] = "values";
constexpr char kSubkeysKey[] = "subkeys";
constexpr char kNameKey[] = "name";
constexpr char kTypeKey[] = "type";
constexpr char kBytesKey[] = "bytes";
constexpr char kValueNameKey[] = "value_name";
constexpr char kValueKey[] = "value";
constexpr char kFirstMissingKey[] = "first_missing_key";
constexpr char kUtf16Key[] = "utf16le";

struct RootName {
  HKEY root;
  const char* name;
};
const RootName kRoots[] = {
    {HKEY_LOCAL_MACHINE, "HKLM"}, {HKEY_CLASSES_ROOT, "HKCR"}, {HKEY_CURRENT_USER, "HKCU"}};

struct ViewName {
  REGSAM view;
  const char* name;
};
constexpr ViewName kViews[] = {{0, ""}, {KEY_WOW64_64KEY, "64"}, {KEY_WOW64_32KEY, "32"}};

const char* RootNameOf(HKEY root) {
  for (const RootName& known : kRoots) {
    if (known.root == root) return known.name;
  }
  return nullptr;
}

const char* ViewNameOf(REGSAM view) {
  for (const ViewName& known : kViews) {
    if (known.view == view) return known.name;
  }
  return nullptr;
}

// ---- paths ---------------------------------------------------------------------------------------

std::vector<std::wstring> LevelsOf(const std::wstring& path) { return SplitAnyW(path.c_str(), L"\\"); }

// The first count levels joined by single backslashes.
std::wstring JoinLevels(const std::vector<std::wstring>& levels, size_t count) {
  std::wstring path;
  for (size_t i = 0; i < count && i < levels.size(); ++i) {
    if (i > 0) path += L'\\';
    path += levels[i];
  }
  return path;
}

std::wstring NormalizedPath(const std::wstring& path) {
  const std::vector<std::wstring> levels = LevelsOf(path);
  return JoinLevels(levels, levels.size());
}

// Whether prefix names path itself or a key on its way, by whole levels.
bool IsLevelPrefix(const std::wstring& prefix, const std::wstring& path) {
  if (prefix.empty() || prefix.size() > path.size() || path.compare(0, prefix.size(), prefix) != 0) return false;
  return prefix.size() == path.size() || path[prefix.size()] == L'\\';
}

// A key directly below these roots is a branch of the machine (SOFTWARE, SYSTEM) or of the user's
// profile (Software, Environment): deleting its tree is never an undo. Below the classes root the
// keys of one level are the file types and protocols themselves.
bool IsBranchRoot(HKEY root, const std::wstring& path) {
  return (root == HKEY_LOCAL_MACHINE || root == HKEY_CURRENT_USER) && LevelsOf(path).size() == 1;
}

void LogRefused(const char* operation, const char* reason, HKEY root, const std::wstring& path) {
  const char* rootName = RootNameOf(root);
  LogError(kRefusedLine, operation, reason, rootName != nullptr ? rootName : "?", WideToUtf8(path).c_str());
}

// Which call failed, with its code, on which key.
struct Failure {
  const char* call = "";
  LONG code = ERROR_SUCCESS;
  std::wstring path;
};

void LogFailure(const char* operation, HKEY root, const Failure& failure) {
  LogError(kCallFailedLine, operation, failure.call, RootNameOf(root), WideToUtf8(failure.path).c_str(),
           static_cast<long>(failure.code));
}

// The place with its path's empty levels taken away, or nullopt with a refusal line. A whole tree
// must not be a branch root.
std::optional<RegistryPlace> CheckedPlace(const RegistryPlace& place, const char* operation, bool wholeTree) {
  RegistryPlace checked{place.root, NormalizedPath(place.path), place.view};
  const char* reason = nullptr;
  if (RootNameOf(place.root) == nullptr) {
    reason = "not a root the installer writes";
  } else if (ViewNameOf(place.view) == nullptr) {
    reason = "not a registry view";
  } else if (checked.path.empty()) {
    reason = "no key path";
  } else if (wholeTree && IsBranchRoot(checked.root, checked.path)) {
    reason = "a key directly below the root";
  }
  if (reason != nullptr) {
    LogRefused(operation, reason, place.root, place.path);
    return std::nullopt;
  }
  return checked;
}

// ---- reading -------------------------------------------------------------------------------------

// Reads every value of the open key. False with the failing call.
bool ReadValues(HKEY key, const std::wstring& path, std::vector<SavedRegValue>& values, Failure& failure) {
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    values.clear();
    DWORD maxNameChars = 0;
    DWORD maxDataBytes = 0;
    LONG result = ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxNameChars,
                                     &maxDataBytes, nullptr, nullptr);
    if (result != ERROR_SUCCESS) {
      failure = {"RegQueryInfoKey", result, path};
      return false;
    }
    std::vector<wchar_t> name(maxNameChars + 1);
    // Never an empty buffer: without one the call reports a size instead of the bytes.
    std::vector<BYTE> data(maxDataBytes + sizeof(wchar_t));
    for (DWORD index = 0;; ++index) {
      DWORD nameChars = static_cast<DWORD>(name.size());
      DWORD type = 0;
      DWORD size = static_cast<DWORD>(data.size());
      result = ::RegEnumValueW(key, index, name.data(), &nameChars, nullptr, &type, data.data(), &size);
      if (result == ERROR_NO_MORE_ITEMS) return true;
      if (result == ERROR_MORE_DATA) break;  // a value grew since the sizes were asked: list again
      if (result != ERROR_SUCCESS) {
        failure = {"RegEnumValue", result, path};
        return false;
      }
      values.push_back({std::wstring(name.data(), nameChars), type, std::vector<BYTE>(data.begin(), data.begin() + size)});
    }
  }
  failure = {"RegEnumValue", ERROR_MORE_DATA, path};
  return false;
}

// Reads the open key's values and, opened in the view, its subkeys' trees. False with the failing call.
bool ReadKey(HKEY key, const std::wstring& path, REGSAM view, SavedRegKey& saved, Failure& failure) {
  if (!ReadValues(key, path, saved.values, failure)) return false;
  for (DWORD index = 0;; ++index) {
    wchar_t name[kMaxKeyNameChars + 1];
    DWORD nameChars = kMaxKeyNameChars + 1;
    LONG result = ::RegEnumKeyExW(key, index, name, &nameChars, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) return true;
    if (result != ERROR_SUCCESS) {
      failure = {"RegEnumKeyEx", result, path};
      return false;
    }
    const std::wstring subName(name, nameChars);
    const std::wstring subPath = path + L'\\' + subName;
    ScopedRegKey sub;
    result = ::RegOpenKeyExW(key, subName.c_str(), 0, KEY_READ | view, sub.receive());
    if (result != ERROR_SUCCESS) {
      failure = {"RegOpenKeyEx", result, subPath};
      return false;
    }
    SavedRegKey savedSub;
    if (!ReadKey(sub.get(), subPath, view, savedSub, failure)) return false;
    saved.subkeys.emplace_back(subName, std::move(savedSub));
  }
}

// Reads one value of the open key exactly as stored. ERROR_FILE_NOT_FOUND when there is none.
LONG ReadValue(HKEY key, const std::wstring& name, SavedRegValue& value) {
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    DWORD type = 0;
    DWORD size = 0;
    LONG result = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    if (result != ERROR_SUCCESS) return result;
    std::vector<BYTE> data(size + sizeof(wchar_t));
    DWORD got = static_cast<DWORD>(data.size());
    result = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &got);
    if (result == ERROR_MORE_DATA) continue;  // it grew in between
    if (result != ERROR_SUCCESS) return result;
    data.resize(got);
    value = {name, type, std::move(data)};
    return ERROR_SUCCESS;
  }
  return ERROR_MORE_DATA;
}

// ---- writing -------------------------------------------------------------------------------------

// Stores exactly these bytes. RegSetValueExW adds a terminating zero to a string value whose last
// character is not zero when the character after the counted bytes is zero (Windows does so, and
// Wine the same), which would turn a string saved without its zero into another value. The bytes
// are handed over between characters that are not zero: the one after them keeps the call from
// completing, the one before covers a string of one byte, for which the call reads the character
// before the data.
LONG SetExactValue(HKEY key, const std::wstring& name, DWORD type, const std::vector<BYTE>& bytes) {
  std::vector<BYTE> framed(bytes.size() + 2 * kFrameBytes, kFrameByte);
  if (!bytes.empty()) std::memcpy(framed.data() + kFrameBytes, bytes.data(), bytes.size());
  return ::RegSetValueExW(key, name.c_str(), 0, type, framed.data() + kFrameBytes, static_cast<DWORD>(bytes.size()));
}

// Writes the saved values into the open key and makes its saved subkeys below it, in the view.
bool WriteKey(HKEY key, const std::wstring& path, REGSAM view, const SavedRegKey& saved, Failure& failure) {
  for (const SavedRegValue& value : saved.values) {
    const LONG result = SetExactValue(key, value.name, value.type, value.bytes);
    if (result != ERROR_SUCCESS) {
      failure = {"RegSetValueEx", result, path};
      return false;
    }
  }
  for (const auto& [name, savedSub] : saved.subkeys) {
    const std::wstring subPath = path + L'\\' + name;
    ScopedRegKey sub;
    const LONG result = ::RegCreateKeyExW(key, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                          KEY_READ | KEY_WRITE | view, nullptr, sub.receive(), nullptr);
    if (result != ERROR_SUCCESS) {
      failure = {"RegCreateKeyEx", result, subPath};
      return false;
    }
    if (!WriteKey(sub.get(), subPath, view, savedSub, failure)) return false;
  }
  return true;
}

// Deletes the tree at root\path in the view; a missing key, or a missing key on its way, is done.
bool DeleteTreeAt(HKEY root, const std::wstring& path, REGSAM view, Failure& failure) {
  const std::vector<std::wstring> levels = LevelsOf(path);
  const std::wstring parentPath = JoinLevels(levels, levels.size() - 1);
  ScopedRegKey parent;
  LONG result = ::RegOpenKeyExW(root, parentPath.c_str(), 0, KEY_READ | view, parent.receive());
  if (result == ERROR_FILE_NOT_FOUND) return true;
  if (result != ERROR_SUCCESS) {
    failure = {"RegOpenKeyEx", result, parentPath};
    return false;
  }
  result = DeleteRegTree(parent.get(), levels.back().c_str(), view, LookUpRegDeleteKeyEx());
  if (result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND) return true;
  failure = {"DeleteRegTree", result, path};
  return false;
}

// ---- JSON ----------------------------------------------------------------------------------------

std::string HexOf(const BYTE* data, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    hex += kDigits[data[i] >> 4];
    hex += kDigits[data[i] & 0x0F];
  }
  return hex;
}

int LowerHexDigit(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return -1;
}

bool BytesOfHex(const std::string& hex, std::vector<BYTE>& bytes) {
  if (hex.size() % 2 != 0) return false;
  bytes.assign(hex.size() / 2, 0);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = LowerHexDigit(hex[2 * i]);
    const int low = LowerHexDigit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<BYTE>(high << 4 | low);
  }
  return true;
}

// A registry name or path: UTF-8 text when that carries it exactly, else its UTF-16 units in hex.
Json::Value TextToJson(const std::wstring& text) {
  const std::string utf8 = WideToUtf8(text);
  std::wstring back;
  if (TryUtf8ToWide(utf8, back) && back == text) return Json::Value(utf8);
  Json::Value coded(Json::objectValue);
  coded[kUtf16Key] = HexOf(reinterpret_cast<const BYTE*>(text.data()), text.size() * sizeof(wchar_t));
  return coded;
}

bool TextFromJson(const Json::Value& json, std::wstring& text) {
  if (json.isString()) return TryUtf8ToWide(json.asString(), text);
  if (!json.isObject() || !json[kUtf16Key].isString()) return false;
  std::vector<BYTE> bytes;
  if (!BytesOfHex(json[kUtf16Key].asString(), bytes) || bytes.size() % sizeof(wchar_t) != 0) return false;
  text.assign(bytes.size() / sizeof(wchar_t), L'\0');
  if (!bytes.empty()) std::memcpy(text.data(), bytes.data(), bytes.size());
  return true;
}

void PlaceToJson(const RegistryPlace& place, Json::Value& json) {
  const char* root = RootNameOf(place.root);
  const char* view = ViewNameOf(place.view);
  json[kRootKey] = root != nullptr ? root : "";
  json[kPathKey] = TextToJson(place.path);
  json[kViewKey] = view != nullptr ? view : "?";
}

// The place of a saved form: a known root and view, and a path as the save functions write it.
bool PlaceFromJson(const Json::Value& json, RegistryPlace& place) {
  if (!json[kRootKey].isString() || !json[kViewKey].isString()) return false;
  const std::string root = json[kRootKey].asString();
  const std::string view = json[kViewKey].asString();
  place.root = nullptr;
  for (const RootName& known : kRoots) {
    if (root == known.name) place.root = known.root;
  }
  bool viewKnown = false;
  for (const ViewName& known : kViews) {
    if (view == known.name) {
      place.view = known.view;
      viewKnown = true;
    }
  }
  if (place.root == nullptr || !viewKnown || !TextFromJson(json[kPathKey], place.path)) return false;
  return !place.path.empty() && NormalizedPath(place.path) == place.path;
}

Json::Value ValueToJson(const SavedRegValue& value, bool withName) {
  Json::Value json(Json::objectValue);
  if (withName) json[kNameKey] = TextToJson(value.name);
  json[kTypeKey] = Json::UInt(value.type);
  json[kBytesKey] = HexOf(value.bytes.data(), value.bytes.size());
  return json;
}

bool ValueFromJson(const Json::Value& json, bool withName, SavedRegValue& value) {
  if (!json.isObject() || !json[kTypeKey].isUInt() || !json[kBytesKey].isString()) return false;
  if (withName && !TextFromJson(json[kNameKey], value.name)) return false;
  value.type = json[kTypeKey].asUInt();
  return BytesOfHex(json[kBytesKey].asString(), value.bytes);
}

// A key as {"values": [...], "subkeys": [...]}; a subkey as its key with its "name" beside.
void KeyToJson(const SavedRegKey& key, Json::Value& json) {
  Json::Value& values = json[kValuesKey] = Json::Value(Json::arrayValue);
  for (const SavedRegValue& value : key.values) values.append(ValueToJson(value, true));
  Json::Value& subkeys = json[kSubkeysKey] = Json::Value(Json::arrayValue);
  for (const auto& [name, sub] : key.subkeys) {
    Json::Value subJson(Json::objectValue);
    subJson[kNameKey] = TextToJson(name);
    KeyToJson(sub, subJson);
    subkeys.append(std::move(subJson));
  }
}

bool KeyFromJson(const Json::Value& json, SavedRegKey& key) {
  if (!json.isObject() || !json[kValuesKey].isArray() || !json[kSubkeysKey].isArray()) return false;
  const Json::Value& values = json[kValuesKey];
  for (Json::ArrayIndex i = 0; i < values.size(); ++i) {
    SavedRegValue value;
    if (!ValueFromJson(values[i], true, value)) return false;
    key.values.push_back(std::move(value));
  }
  const Json::Value& subkeys = json[kSubkeysKey];
  for (Json::ArrayIndex i = 0; i < subkeys.size(); ++i) {
    std::wstring name;
    SavedRegKey sub;
    // A subkey is one level: a separator in its name would write keys elsewhere in the tree.
    if (!subkeys[i].isObject() || !TextFromJson(subkeys[i][kNameKey], name) || name.empty() ||
        name.find(L'\\') != std::wstring::npos || !KeyFromJson(subkeys[i], sub)) {
      return false;
    }
    key.subkeys.emplace_back(std::move(name), std::move(sub));
  }
  return true;
}

}  // namespace

std::optional<SavedRegTree> SaveRegistryTree(const RegistryPlace& place) {
  const std::optional<RegistryPlace> checked = CheckedPlace(place, kSaveTree, true);
  if (!checked) return std::nullopt;
  SavedRegTree saved{*checked, std::nullopt};
  ScopedRegKey key;
  const LONG result = ::RegOpenKeyExW(checked->root, checked->path.c_str(), 0, KEY_READ | checked->view, key.receive());
  if (result == ERROR_FILE_NOT_FOUND) return saved;
  Failure failure{"RegOpenKeyEx", result, checked->path};
  SavedRegKey savedKey;
  if (result != ERROR_SUCCESS || !ReadKey(key.get(), checked->path, checked->view, savedKey, failure)) {
    LogFailure(kSaveTree, checked->root, failure);
    return std::nullopt;
  }
  saved.key = std::move(savedKey);
  return saved;
}

bool RestoreRegistryTree(const SavedRegTree& saved) {
  const std::optional<RegistryPlace> place = CheckedPlace(saved.place, kRestoreTree, true);
  if (!place) return false;
  Failure failure;
  if (!DeleteTreeAt(place->root, place->path, place->view, failure)) {
    LogFailure(kRestoreTree, place->root, failure);
    return false;
  }
  if (!saved.key) return true;
  ScopedRegKey key;
  const LONG result = ::RegCreateKeyExW(place->root, place->path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_READ | KEY_WRITE | place->view, nullptr, key.receive(), nullptr);
  failure = {"RegCreateKeyEx", result, place->path};
  if (result != ERROR_SUCCESS || !WriteKey(key.get(), place->path, place->view, *saved.key, failure)) {
    LogFailure(kRestoreTree, place->root, failure);
    return false;
  }
  return true;
}

std::optional<SavedRegValueState> SaveRegistryValue(const RegistryPlace& place, const std::wstring& valueName) {
  const std::optional<RegistryPlace> checked = CheckedPlace(place, kSaveValue, false);
  if (!checked) return std::nullopt;
  SavedRegValueState saved{*checked, valueName, std::nullopt, L""};
  ScopedRegKey key;
  LONG result = ::RegOpenKeyExW(checked->root, checked->path.c_str(), 0, KEY_QUERY_VALUE | checked->view, key.receive());
  if (result == ERROR_FILE_NOT_FOUND) {
    const std::vector<std::wstring> levels = LevelsOf(checked->path);
    for (size_t count = 1; count <= levels.size() && saved.firstMissingKey.empty(); ++count) {
      const std::wstring levelPath = JoinLevels(levels, count);
      ScopedRegKey level;
      const LONG levelResult =
          ::RegOpenKeyExW(checked->root, levelPath.c_str(), 0, KEY_QUERY_VALUE | checked->view, level.receive());
      if (levelResult == ERROR_FILE_NOT_FOUND) {
        saved.firstMissingKey = levelPath;
      } else if (levelResult != ERROR_SUCCESS) {
        LogFailure(kSaveValue, checked->root, {"RegOpenKeyEx", levelResult, levelPath});
        return std::nullopt;
      }
    }
    if (saved.firstMissingKey.empty()) {
      // Every level opens now: the key was made while it was looked for.
      LogFailure(kSaveValue, checked->root, {"RegOpenKeyEx", result, checked->path});
      return std::nullopt;
    }
    if (IsBranchRoot(checked->root, saved.firstMissingKey)) {
      LogRefused(kSaveValue, "a missing key directly below the root", checked->root, saved.firstMissingKey);
      return std::nullopt;
    }
    return saved;
  }
  if (result != ERROR_SUCCESS) {
    LogFailure(kSaveValue, checked->root, {"RegOpenKeyEx", result, checked->path});
    return std::nullopt;
  }
  SavedRegValue value;
  result = ReadValue(key.get(), valueName, value);
  if (result == ERROR_FILE_NOT_FOUND) return saved;
  if (result != ERROR_SUCCESS) {
    LogFailure(kSaveValue, checked->root, {"RegQueryValueEx", result, checked->path});
    return std::nullopt;
  }
  saved.value = std::move(value);
  return saved;
}

bool RestoreRegistryValue(const SavedRegValueState& saved) {
  const std::optional<RegistryPlace> place = CheckedPlace(saved.place, kRestoreValue, false);
  if (!place) return false;
  const std::wstring missing = NormalizedPath(saved.firstMissingKey);
  if (!missing.empty()) {
    const char* reason = nullptr;
    if (!IsLevelPrefix(missing, place->path)) {
      reason = "the missing key is not on the value's path";
    } else if (saved.value) {
      reason = "a value saved below a missing key";
    } else if (IsBranchRoot(place->root, missing)) {
      reason = "a missing key directly below the root";
    }
    if (reason != nullptr) {
      LogRefused(kRestoreValue, reason, place->root, missing);
      return false;
    }
    // Nothing below the missing level was there before: the value goes with the keys made since.
    Failure failure;
    if (!DeleteTreeAt(place->root, missing, place->view, failure)) {
      LogFailure(kRestoreValue, place->root, failure);
      return false;
    }
    return true;
  }
  ScopedRegKey key;
  if (saved.value) {
    // The key was there; should it have gone since, it is made again to hold the value.
    LONG result = ::RegCreateKeyExW(place->root, place->path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    KEY_SET_VALUE | place->view, nullptr, key.receive(), nullptr);
    const char* call = "RegCreateKeyEx";
    if (result == ERROR_SUCCESS) {
      result = SetExactValue(key.get(), saved.valueName, saved.value->type, saved.value->bytes);
      call = "RegSetValueEx";
    }
    if (result != ERROR_SUCCESS) {
      LogFailure(kRestoreValue, place->root, {call, result, place->path});
      return false;
    }
    return true;
  }
  LONG result = ::RegOpenKeyExW(place->root, place->path.c_str(), 0, KEY_SET_VALUE | place->view, key.receive());
  if (result == ERROR_FILE_NOT_FOUND) return true;
  const char* call = "RegOpenKeyEx";
  if (result == ERROR_SUCCESS) {
    result = ::RegDeleteValueW(key.get(), saved.valueName.c_str());
    call = "RegDeleteValue";
  }
  if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
    LogFailure(kRestoreValue, place->root, {call, result, place->path});
    return false;
  }
  return true;
}

Json::Value ToJson(const SavedRegTree& saved) {
  Json::Value json(Json::objectValue);
  PlaceToJson(saved.place, json);
  if (saved.key) {
    KeyToJson(*saved.key, json[kKeyKey] = Json::Value(Json::objectValue));
  } else {
    json[kKeyKey] = Json::Value();
  }
  return json;
}

Json::Value ToJson(const SavedRegValueState& saved) {
  Json::Value json(Json::objectValue);
  PlaceToJson(saved.place, json);
  json[kValueNameKey] = TextToJson(saved.valueName);
  json[kValueKey] = saved.value ? ValueToJson(*saved.value, false) : Json::Value();
  json[kFirstMissingKey] = TextToJson(saved.firstMissingKey);
  return json;
}

std::optional<SavedRegTree> SavedRegTreeFromJson(const Json::Value& json) {
  SavedRegTree saved;
  if (!json.isObject() || !PlaceFromJson(json, saved.place) || IsBranchRoot(saved.place.root, saved.place.path) ||
      !json.isMember(kKeyKey)) {
    return std::nullopt;
  }
  const Json::Value& key = json[kKeyKey];
  if (key.isNull()) return saved;
  SavedRegKey savedKey;
  if (!KeyFromJson(key, savedKey)) return std::nullopt;
  saved.key = std::move(savedKey);
  return saved;
}

std::optional<SavedRegValueState> SavedRegValueStateFromJson(const Json::Value& json) {
  SavedRegValueState saved;
  if (!json.isObject() || !PlaceFromJson(json, saved.place) || !TextFromJson(json[kValueNameKey], saved.valueName) ||
      !TextFromJson(json[kFirstMissingKey], saved.firstMissingKey) || !json.isMember(kValueKey)) {
    return std::nullopt;
  }
  const std::wstring& missing = saved.firstMissingKey;
  if (!missing.empty() && (!IsLevelPrefix(missing, saved.place.path) || IsBranchRoot(saved.place.root, missing)))
    return std::nullopt;
  const Json::Value& value = json[kValueKey];
  if (value.isNull()) return saved;
  SavedRegValue savedValue;
  savedValue.name = saved.valueName;
  if (!missing.empty() || !ValueFromJson(value, false, savedValue)) return std::nullopt;
  saved.value = std::move(savedValue);
  return saved;
}
