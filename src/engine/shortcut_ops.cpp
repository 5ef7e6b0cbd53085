// Shortcut operations of the task engine: desktop and start-menu shell links, and the product's
// start-menu folders.
#include "engine/shortcut_ops.h"

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>

#include "engine/install_journal.h"
#include "log/log.h"
#include "util/file_utils.h"
#include "util/scoped_handle.h"
#include "util/string_utils.h"

namespace {

// The shell's folder paths fit in this many characters.
constexpr int kShellFolderChars = MAX_PATH;

// Looks the folder up without creating it, which is what the final FALSE asks for. A failed lookup
// becomes an empty string, and JoinFolderAndName and the callers here carry that on as "no path".
std::wstring ShellFolder(int csidl) {
  wchar_t buffer[kShellFolderChars] = {};
  if (!::SHGetSpecialFolderPathW(nullptr, buffer, csidl, FALSE)) return {};
  return buffer;
}

std::wstring ProductStartMenuFolder(const wchar_t* subfolder) {
  const std::wstring programs = ShellFolder(CSIDL_COMMON_PROGRAMS);
  if (programs.empty()) return {};
  const std::wstring folder = JoinFolderAndName(programs, subfolder);
  if (!IsDirectoryW(folder.c_str())) {
    JournalCreation(folder);
    CreateDirectoryTree(folder.c_str());
    ::SHChangeNotify(SHCNE_MKDIR | SHCNE_INTERRUPT, SHCNF_PATHW | SHCNF_FLUSH, folder.c_str(), nullptr);
    ::SHChangeNotify(SHCNE_UPDATEDIR | SHCNE_INTERRUPT, SHCNF_PATHW | SHCNF_FLUSH, folder.c_str(), nullptr);
  }
  return folder;
}

// Owns one COM interface pointer.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() {
    if (m_ptr != nullptr) m_ptr->Release();
  }
  // A copy would share the pointer without an AddRef, and the two destructors would release it
  // twice.
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  T* get() const { return m_ptr; }
  T* operator->() const { return m_ptr; }
  // Output slot for calls that hand over a counted reference. Use it only while the object is
  // empty, because a pointer already held would be overwritten without a Release.
  void** receive() { return reinterpret_cast<void**>(&m_ptr); }

 private:
  T* m_ptr = nullptr;
};

// Balances a successful CoInitializeEx (S_FALSE included) on the same thread.
class ComApartment {
 public:
  ComApartment() : m_result(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  // A failed initialisation, such as RPC_E_CHANGED_MODE on a thread already in the multithreaded
  // apartment, leaves nothing to balance.
  ~ComApartment() {
    if (SUCCEEDED(m_result)) ::CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  HRESULT result() const { return m_result; }

 private:
  HRESULT m_result;
};

// Writes the run-as-administrator byte into the saved link file; false when it cannot be opened.
bool MarkRunAsAdmin(const std::wstring& linkPath) {
  // Mode r+ needs an existing file and keeps its contents, so the link must be saved first. Binary
  // mode keeps the offset exact.
  ScopedFile file(_wfopen(linkPath.c_str(), L"r+b"));
  if (!file) return false;
  if (std::fseek(file.get(), kRunAsAdminByteOffset, SEEK_SET) == 0) std::fputc(kRunAsAdminByte, file.get());
  return true;
}

}  // namespace

std::wstring JoinFolderAndName(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return {};
  if (folder.back() == L'\\') return folder + name;
  return folder + L"\\" + name;
}

std::wstring CShortcutOps::GetDesktopLinkPath(const std::wstring& linkName) {
  return JoinFolderAndName(ShellFolder(CSIDL_DESKTOPDIRECTORY), linkName);
}

std::wstring CShortcutOps::GetStartMenuFolder() { return ProductStartMenuFolder(kStartMenuSubfolder); }

std::wstring CShortcutOps::GetOldStartMenuFolder() { return ProductStartMenuFolder(kOldStartMenuSubfolder); }

bool CShortcutOps::DoAddShortCut(const std::wstring& targetPath, const std::wstring& linkPath, bool runAsAdmin) {
  const std::string target = WideToUtf8(targetPath);
  const std::string link = WideToUtf8(linkPath);
  LogNotice("CPubInst::DoAddShortCut :%s,%s", target.c_str(), link.c_str());
  if (targetPath.empty() || linkPath.empty()) {
    LogError("CPubInst::DoAddShortCut failure:%s", target.c_str());
    return false;
  }
  ComApartment apartment;
  if (FAILED(apartment.result())) {
    LogError("CPubInst::DoAddShortCut CoInitialize failure:%s,  [%d]", target.c_str(),
             static_cast<int>(apartment.result()));
    return false;
  }
  // Released before the apartment ends, by declaration order.
  ComRef<IShellLinkW> shellLink;
  HRESULT hr = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, shellLink.receive());
  if (FAILED(hr)) {
    LogError("CPubInst::DoAddShortCut CoCreateInstance failure:%s,  [%d]", target.c_str(), static_cast<int>(hr));
    return false;
  }
  if (FAILED(shellLink->SetPath(targetPath.c_str()))) {
    LogError("CPubInst::DoAddShortCut SetPath failure:%s", target.c_str());
    return false;
  }
  // A second interface on the same object, so Save writes the target set through shellLink. Being
  // declared last, it is released first.
  ComRef<IPersistFile> persistFile;
  if (FAILED(shellLink->QueryInterface(IID_IPersistFile, persistFile.receive()))) {
    LogError("CPubInst::DoAddShortCut QueryInterface failure:%s", target.c_str());
    return false;
  }
  // FALSE keeps linkPath from becoming the object's current file; this is a one-off write.
  if (FAILED(persistFile->Save(linkPath.c_str(), FALSE))) {
    LogError("CPubInst::DoAddShortCut Save failure lnk path:%s", link.c_str());
    return false;
  }
  // The mark is patched into the file on disk, so it has to follow Save, which would write over
  // it.
  if (runAsAdmin && !MarkRunAsAdmin(linkPath)) LogError("CPubInst::DoAddShortCut hfile == NULL");
  LogNotice("CPubInst::DoAddShortCut Success");
  return true;
}

bool CShortcutOps::DoDelShortCut(const std::wstring& name) {
  if (name.empty()) return false;
  const std::wstring linkPath = GetDesktopLinkPath(name + L".lnk");
  if (linkPath.empty()) return false;
  if (!FileExistsW(linkPath)) return true;
  return JournalMoveAside(linkPath) || ::DeleteFileW(linkPath.c_str()) != FALSE;
}
