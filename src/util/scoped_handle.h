// One RAII owner for every kind of system handle: closed on every path by construction.
#pragma once

#include <windows.h>

#include <cstdio>
#include <memory>
#include <utility>

// Traits name the handle type, its "no handle" value(s) and how to close it.
struct KernelHandleTraits {
  using Type = HANDLE;
  static bool IsValid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static Type Invalid() { return nullptr; }
  static void Close(Type h) { ::CloseHandle(h); }
};

struct FindHandleTraits {
  using Type = HANDLE;
  static bool IsValid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static Type Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(Type h) { ::FindClose(h); }
};

struct RegKeyTraits {
  using Type = HKEY;
  static bool IsValid(Type h) { return h != nullptr; }
  static Type Invalid() { return nullptr; }
  static void Close(Type h) { ::RegCloseKey(h); }
};

// A move-only owner of one handle. get() may be handed to calls; release() gives up ownership.
template <typename Traits>
class ScopedHandle {
 public:
  using Type = typename Traits::Type;

  ScopedHandle() = default;
  explicit ScopedHandle(Type handle) : m_handle(handle) {}
  ~ScopedHandle() { reset(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ScopedHandle(ScopedHandle&& other) noexcept : m_handle(other.release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  bool valid() const { return Traits::IsValid(m_handle); }
  explicit operator bool() const { return valid(); }
  Type get() const { return m_handle; }

  // Closes the held handle (if any) and holds the new one.
  void reset(Type handle = Traits::Invalid()) {
    if (Traits::IsValid(m_handle)) Traits::Close(m_handle);
    m_handle = handle;
  }

  Type release() { return std::exchange(m_handle, Traits::Invalid()); }

  // For calls that return a handle through a pointer: closes the held one first.
  Type* receive() {
    reset();
    return &m_handle;
  }

 private:
  Type m_handle = Traits::Invalid();
};

using ScopedKernelHandle = ScopedHandle<KernelHandleTraits>;
using ScopedFindHandle = ScopedHandle<FindHandleTraits>;
using ScopedRegKey = ScopedHandle<RegKeyTraits>;

// A C run-time stream, closed when the owner goes.
struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using ScopedFile = std::unique_ptr<FILE, FileCloser>;
