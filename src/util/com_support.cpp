// The COM string conversions that the MinGW run time declares in <comutil.h> but does not ship.
// Failures to allocate raise _com_error(E_OUTOFMEMORY) through <comdef.h>'s _com_issue_error.
#include <windows.h>

#include <comdef.h>

#include <new>

namespace _com_util {

BSTR WINAPI ConvertStringToBSTR(const char* source) {
  if (source == nullptr) return nullptr;
  const int needed = MultiByteToWideChar(CP_ACP, 0, source, -1, nullptr, 0);
  if (needed <= 0) return nullptr;
  BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(needed - 1));
  if (result == nullptr) _com_issue_error(E_OUTOFMEMORY);
  if (MultiByteToWideChar(CP_ACP, 0, source, -1, result, needed) <= 0) {
    SysFreeString(result);
    return nullptr;
  }
  return result;
}

char* WINAPI ConvertBSTRToString(BSTR source) {
  if (source == nullptr) return nullptr;
  const int length = static_cast<int>(SysStringLen(source)) + 1;
  const int needed = WideCharToMultiByte(CP_ACP, 0, source, length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return nullptr;
  char* result = new (std::nothrow) char[needed];
  if (result == nullptr) _com_issue_error(E_OUTOFMEMORY);
  if (WideCharToMultiByte(CP_ACP, 0, source, length, result, needed, nullptr, nullptr) <= 0) {
    delete[] result;
    return nullptr;
  }
  return result;
}

}  // namespace _com_util
