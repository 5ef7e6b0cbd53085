// How the tests read a window's accessible objects, as a screen reader does: COM pointers that
// release themselves, child numbers, texts and numbers of an object, its children, and a message
// pump to wait with.
#pragma once

#include <windows.h>
#include <oleacc.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace reader {

struct Releaser {
  void operator()(IUnknown* object) const {
    if (object != nullptr) object->Release();
  }
};
template <typename T>
using ComPtr = std::unique_ptr<T, Releaser>;

// The VARIANT that names a child (CHILDID_SELF: the object itself).
inline VARIANT ChildId(LONG id) {
  VARIANT child;
  VariantInit(&child);
  child.vt = VT_I4;
  child.lVal = id;
  return child;
}

// A text an IAccessible getter returned (freed here); "" when it failed or gave none.
inline std::wstring TakeText(HRESULT hr, BSTR text) {
  std::wstring value = SUCCEEDED(hr) && text != nullptr ? std::wstring(text, SysStringLen(text)) : std::wstring();
  SysFreeString(text);
  return value;
}

// A text property of an object or simple child, such as &IAccessible::get_accName.
inline std::wstring TextOf(IAccessible* object, LONG id, HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, BSTR*)) {
  BSTR text = nullptr;
  const HRESULT hr = (object->*get)(ChildId(id), &text);
  return TakeText(hr, text);
}

// A number property (role, state) of an object or simple child; -1 when it has none.
inline LONG NumberOf(IAccessible* object, LONG id, HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, VARIANT*)) {
  VARIANT value;
  VariantInit(&value);
  const LONG number = SUCCEEDED((object->*get)(ChildId(id), &value)) && value.vt == VT_I4 ? value.lVal : -1;
  VariantClear(&value);
  return number;
}

// The children of an object through AccessibleChildren: each one's own object with CHILDID_SELF,
// or no object and its child number for a simple child.
inline std::vector<std::pair<ComPtr<IAccessible>, LONG>> ChildrenOf(IAccessible* object) {
  std::vector<std::pair<ComPtr<IAccessible>, LONG>> children;
  LONG count = 0;
  if (FAILED(object->get_accChildCount(&count)) || count <= 0) return children;
  std::vector<VARIANT> items(static_cast<size_t>(count));
  LONG got = 0;
  if (FAILED(AccessibleChildren(object, 0, count, items.data(), &got))) return children;
  for (LONG i = 0; i < got; ++i) {
    if (items[i].vt == VT_DISPATCH && items[i].pdispVal != nullptr) {
      IAccessible* child = nullptr;
      if (SUCCEEDED(items[i].pdispVal->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&child)))) {
        children.emplace_back(ComPtr<IAccessible>(child), CHILDID_SELF);
      }
    } else if (items[i].vt == VT_I4) {
      children.emplace_back(nullptr, items[i].lVal);
    }
    VariantClear(&items[i]);
  }
  return children;
}

// The object of a window's client area; null when there is none.
inline ComPtr<IAccessible> WindowObject(HWND window) {
  IAccessible* object = nullptr;
  if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                        reinterpret_cast<void**>(&object)))) {
    return nullptr;
  }
  return ComPtr<IAccessible>(object);
}

// Runs this thread's messages (a window's posted default actions and repaints, out-of-context
// WinEvents) until done holds (true) or timeoutMs has passed (false).
inline bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  while (true) {
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    if (GetTickCount64() >= end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

}  // namespace reader
