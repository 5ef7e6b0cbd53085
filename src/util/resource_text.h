// Reading the installer's own resources: as text, or written out to a file.
#pragma once

#include <string>

// Exactly the bytes of the running program's resource resourceId of the named type (a narrow
// type name such as "JSON", converted with the ANSI code page); "" when there is no such resource.
std::string ReadResourceText(const char* resourceType, int resourceId);
// Writes all bytes of the running program's resource to filePath (replacing an existing file) with
// one write. False when the file cannot be created, the resource is missing or the write fails.
bool ReleaseResourceToFile(int resourceId, const char* resourceType, const std::wstring& filePath);
