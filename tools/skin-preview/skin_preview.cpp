// Renders every window of a skin to PNG files without opening a window, each page of each tab
// layout in turn: for skin authors and translators, and as the tests' pictures of the test skin.
//
// Usage: skin_preview SKIN OUTPUT_FOLDER [DPI]
//   SKIN is a skin ZIP archive or a folder; DPI defaults to 96. Writes NAME.png for a window
//   file NAME.xml without tab layouts, else NAME_TAB_PAGE.png for each page of each tab layout.
//   Exits with 1 when a window description has errors (and still renders the others).
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/toolkit.h"
#include "toolkit/render_target.h"
#include "toolkit/skin_archive.h"

namespace {

constexpr int kDefaultDpi = USER_DEFAULT_SCREEN_DPI;

void CollectTabs(CControlUI* control, std::vector<CTabLayoutUI*>& tabs) {
  if (auto* tab = dynamic_cast<CTabLayoutUI*>(control)) tabs.push_back(tab);
  if (auto* container = dynamic_cast<CContainerUI*>(control)) {
    for (int i = 0; i < container->GetCount(); ++i) CollectTabs(container->GetItemAt(i), tabs);
  }
}

bool OpenSkin(const std::wstring& skin) {
  const DWORD attributes = GetFileAttributesW(skin.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return CPaintManagerUI::SetResourcePath(skin);
  }
  std::ifstream file(skin.c_str(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return !bytes.empty() && CPaintManagerUI::SetResourceZip(bytes.data(), bytes.size());
}

// Creates the folder and any missing parent folders; false when it still does not exist.
bool MakeFolders(const std::wstring& folder) {
  for (size_t slash = folder.find_first_of(L"\\/", 1); slash != std::wstring::npos;
       slash = folder.find_first_of(L"\\/", slash + 1)) {
    CreateDirectoryW(folder.substr(0, slash).c_str(), nullptr);
  }
  CreateDirectoryW(folder.c_str(), nullptr);
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Save(CPaintManagerUI& manager, const std::wstring& path) {
  CRenderTarget target;
  if (!manager.RenderOffscreen(target) || !target.SavePng(path)) {
    fwprintf(stderr, L"cannot write %ls\n", path.c_str());
    return false;
  }
  wprintf(L"%ls\n", path.c_str());
  return true;
}

// Renders one window file; false when it is a window whose description has errors.
bool RenderWindow(const std::wstring& file, const std::wstring& output, int dpi) {
  CPaintManagerUI manager;
  CDialogBuilder builder;
  std::unique_ptr<CControlUI> root(builder.Create(file, &manager));
  if (root == nullptr) {
    // Files included by windows have no size of their own: they are not windows.
    if (manager.GetInitSize().cx == 0) return true;
    fwprintf(stderr, L"%ls\n", builder.GetError().c_str());
    return false;
  }
  if (manager.GetInitSize().cx <= 0 || manager.GetInitSize().cy <= 0) return true;
  manager.SetDPI(dpi);
  manager.AttachDialog(root.release());
  std::wstring stem = file.substr(file.find_last_of(L'/') + 1);
  stem = output + L"\\" + stem.substr(0, stem.size() - 4);
  std::vector<CTabLayoutUI*> tabs;
  CollectTabs(manager.GetRoot(), tabs);
  if (tabs.empty()) return Save(manager, stem + L".png");
  bool saved = true;
  for (size_t t = 0; t < tabs.size(); ++t) {
    CTabLayoutUI* tab = tabs[t];
    const int original = tab->GetCurSel();
    const std::wstring name = tab->GetName().empty() ? L"tab" + std::to_wstring(t) : tab->GetName();
    for (int page = 0; page < tab->GetCount(); ++page) {
      tab->SelectItem(page);
      saved = Save(manager, stem + L"_" + name + L"_" + std::to_wstring(page) + L".png") && saved;
    }
    tab->SelectItem(original);
  }
  return saved;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3 || argc > 4) {
    fwprintf(stderr, L"usage: skin_preview SKIN OUTPUT_FOLDER [DPI]\n");
    return 2;
  }
  const int dpi = argc == 4 ? _wtoi(argv[3]) : kDefaultDpi;
  if (dpi <= 0) {
    fwprintf(stderr, L"bad DPI %ls\n", argv[3]);
    return 2;
  }
  if (!OpenSkin(argv[1])) {
    fwprintf(stderr, L"cannot read the skin %ls\n", argv[1]);
    return 1;
  }
  const std::wstring output = argv[2];
  if (!MakeFolders(output)) {
    fwprintf(stderr, L"cannot make the folder %ls\n", output.c_str());
    return 1;
  }
  bool good = true;
  for (const std::wstring& file : CPaintManagerUI::GetResource().List()) {
    if (file.size() > 4 && _wcsicmp(file.c_str() + file.size() - 4, L".xml") == 0) {
      good = RenderWindow(file, output, dpi) && good;
    }
  }
  return good ? 0 : 1;
}
