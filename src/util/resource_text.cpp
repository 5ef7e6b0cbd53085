// Reading the installer's own resources.
#include "util/resource_text.h"

#include <windows.h>

#include "util/scoped_handle.h"
#include "util/string_utils.h"

namespace {

// The bytes of a resource of the running program; {nullptr, 0} when it is missing.
std::pair<const char*, DWORD> FindResourceBytes(const char* resourceType, int resourceId) {
  if (resourceType == nullptr) return {nullptr, 0};
  const std::wstring type = AnsiToWide(resourceType);
  // The null module stands for the program file of the running process, and the macro passes the
  // number in place of a resource name.
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(resourceId), type.c_str());
  if (found == nullptr) return {nullptr, 0};
  HGLOBAL loaded = LoadResource(nullptr, found);
  // The bytes lie in the loaded program image, so callers only read them and have nothing to free.
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) return {nullptr, 0};
  return {static_cast<const char*>(bytes), SizeofResource(nullptr, found)};
}

}  // namespace

std::string ReadResourceText(const char* resourceType, int resourceId) {
  const auto [bytes, size] = FindResourceBytes(resourceType, resourceId);
  // The size is passed along because resource data need not end with a zero byte, and zero bytes
  // inside it are kept.
  return bytes != nullptr ? std::string(bytes, size) : std::string();
}

bool ReleaseResourceToFile(int resourceId, const char* resourceType, const std::wstring& filePath) {
  ScopedKernelHandle file(CreateFileW(filePath.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  const auto [bytes, size] = FindResourceBytes(resourceType, resourceId);
  if (bytes == nullptr) return false;
  DWORD written = 0;
  // A write that succeeds but stores fewer bytes than the resource holds also counts as a failure.
  return WriteFile(file.get(), bytes, size, &written, nullptr) && written == size;
}
