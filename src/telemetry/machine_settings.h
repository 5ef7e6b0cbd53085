// Settings the install writes to the machine: access to the install folder and single INI values.
#pragma once

#include <string>

// Adds an entry granting trusteeName (an account or group name such as "Users") full access to
// objectPath, inherited by its sub-folders and files, to the object's access list. True only when
// reading, merging and writing the list all succeed.
bool GrantFullAccess(const std::wstring& objectPath, const std::wstring& trusteeName);
// Writes value under section/key of the INI file filePath (a full path). True on success.
bool WriteIniString(const std::wstring& section, const std::wstring& key, const std::wstring& value,
                    const std::wstring& filePath);
