// Registry state saved before an install step changes it, and put back exactly by a rollback, also
// by a later process that reads it from the journal: whole key trees and single values.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

// Where a saved piece of registry lives: a predefined root (HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT
// or HKEY_CURRENT_USER), a key path below it (levels separated by one backslash; the save functions
// take away empty levels) and the view flag (0, KEY_WOW64_64KEY or KEY_WOW64_32KEY).
struct RegistryPlace {
  HKEY root = nullptr;
  std::wstring path;
  REGSAM view = 0;

  friend bool operator==(const RegistryPlace&, const RegistryPlace&) = default;
};

// One value as stored: its name ("" for the key's default value), type and exact bytes.
struct SavedRegValue {
  std::wstring name;
  DWORD type = 0;
  std::vector<BYTE> bytes;

  friend bool operator==(const SavedRegValue&, const SavedRegValue&) = default;
};

// A key's values and subkeys (by name), in the order the registry lists them.
struct SavedRegKey {
  std::vector<SavedRegValue> values;
  std::vector<std::pair<std::wstring, SavedRegKey>> subkeys;

  friend bool operator==(const SavedRegKey&, const SavedRegKey&) = default;
};

// A whole key tree as it was: no key when it did not exist.
struct SavedRegTree {
  RegistryPlace place;
  std::optional<SavedRegKey> key;

  friend bool operator==(const SavedRegTree&, const SavedRegTree&) = default;
};

// One value as it was (its name is valueName), and the first level of its key's path that did not
// exist yet, so that restoring also removes the keys a write made.
struct SavedRegValueState {
  RegistryPlace place;
  std::wstring valueName;
  std::optional<SavedRegValue> value;  // none: there was no such value
  // Full path below the root of the first level that did not exist ("" when the key existed); a
  // prefix of place.path by whole levels.
  std::wstring firstMissingKey;

  friend bool operator==(const SavedRegValueState&, const SavedRegValueState&) = default;
};

// Reads the whole tree at place, every value's type and bytes as stored. A tree with no key when
// it does not exist. nullopt with an ERROR line when the place is refused (a root other than the
// three, another view flag, an empty path, or a key directly below HKEY_LOCAL_MACHINE or
// HKEY_CURRENT_USER, whose restore would delete a whole branch of the machine) or when the key
// exists but cannot be read whole.
std::optional<SavedRegTree> SaveRegistryTree(const RegistryPlace& place);

// Deletes whatever is at the place now (the whole tree), then writes the saved tree back, every
// value with its exact type and bytes; when no key was saved, only deletes. Running it again, or
// where nothing changed, gives the same end state. False with an ERROR line for a place
// SaveRegistryTree refuses or when a call fails (what was done stays done; running it again goes on).
bool RestoreRegistryTree(const SavedRegTree& saved);

// Reads one value (valueName "" for the default value) of the key at place, and when the key does
// not exist which first level of its path is missing. A key directly below a root is taken (only
// its value is put back), except as the missing level below HKEY_LOCAL_MACHINE or
// HKEY_CURRENT_USER, which a restore would have to delete whole. nullopt with an ERROR line for
// that, for a root, view or empty path SaveRegistryTree refuses, or when the key or a level on its
// way exists but cannot be read.
std::optional<SavedRegValueState> SaveRegistryValue(const RegistryPlace& place, const std::wstring& valueName);

// Puts the value back as saved: with its exact type and bytes when it existed (its key made again
// when it went since), deleted when it did not; when a level of the path was missing, deletes the
// tree from that level (everything below it was made since). Running it again, or where nothing
// changed, gives the same end state. False with an ERROR line for a refused state or a failing call.
bool RestoreRegistryValue(const SavedRegValueState& saved);

// The saved forms as JSON objects: the root by name ("HKLM", "HKCR", "HKCU"), the view as "", "64"
// or "32", names and paths as UTF-8 text (a name that UTF-8 cannot carry exactly, such as a lone
// surrogate, as {"utf16le": hex}), types as numbers and bytes as lowercase hexadecimal. Never fail.
Json::Value ToJson(const SavedRegTree& saved);
Json::Value ToJson(const SavedRegValueState& saved);

// The saved forms ToJson wrote; nullopt for a malformed one (not an object, a member missing or of
// another kind, an unknown root or view, a path the save functions would refuse or not write, hex
// that is not lowercase pairs, a type outside 32 bits, a missing level that is no level of the
// path, or a value saved below a missing level).
std::optional<SavedRegTree> SavedRegTreeFromJson(const Json::Value& json);
std::optional<SavedRegValueState> SavedRegValueStateFromJson(const Json::Value& json);
