// The project file type ".pro" and the two launcher protocols in the class registry.
#include "engine/product_classes.h"

#include <windows.h>

#include <shlobj.h>

#include "engine/product_paths.h"
#include "engine/registry_ops.h"
#include "util/component_selection.h"
#include "util/scoped_handle.h"

namespace {

// Registers a file type and two URL protocols with the shell as string values below
// HKEY_CLASSES_ROOT. ClassKeyValues works out the rows without touching the registry, and
// RegisterClassKeys writes them in that order. SetClassesRootValue only opens existing keys, so
// the protocol marker has to follow the class's own rows. RegisterProductClasses runs these steps
// for the three classes and notifies the shell last.
constexpr wchar_t kProjectExtension[] = L".pro";
constexpr wchar_t kProjectClass[] = L"QOR.pro";
constexpr wchar_t kProjectDescription[] = L"QOR Project file";
constexpr wchar_t kShortcutProgram[] = L"\\QORShortcut.exe";
constexpr wchar_t kIconIndex[] = L",0";
constexpr wchar_t kStudioProtocol[] = L"KXRPAStudioLauncher";
constexpr wchar_t kRobotProtocol[] = L"KXRPARobotLauncher";
constexpr wchar_t kAssistRobotProgram[] = L"\\Robot\\QORAssistRobot.exe";
constexpr wchar_t kUnattendRobotProgram[] = L"\\Robot\\QORUnattendRobot.exe";
constexpr wchar_t kUrlProtocolValue[] = L"URL Protocol";
constexpr char kAssistComponent[] = "assist";

}  // namespace

// The quotes keep a program path or an argument with spaces in one piece; the shell puts the file
// or URL in place of %1.
std::wstring ClassOpenCommand(const std::wstring& program) { return L"\"" + program + L"\" \"%1\""; }

std::vector<ClassValue> ClassKeyValues(const std::wstring& extension, const std::wstring& command,
                                       const std::wstring& className, const std::wstring& icon,
                                       const std::wstring& description) {
  std::vector<ClassValue> values;
  if (!extension.empty()) {
    values.push_back({extension, L"", className});
    // OpenWithProgIds lists classes by value name, so the class name goes there and the data stays
    // empty.
    values.push_back({extension + L"\\OpenWithProgIds", className, L""});
  }
  values.push_back({className, L"", description});
  values.push_back({className + L"\\DefaultIcon", L"", icon});
  // The default value of Shell names the default verb, whose command is the next row.
  values.push_back({className + L"\\Shell", L"", L"Open"});
  values.push_back({className + L"\\Shell\\Open\\Command", L"", ClassOpenCommand(command)});
  return values;
}

std::wstring RobotProtocolProgram(const std::wstring& installPath, bool assistSelected) {
  return installPath + (assistSelected ? kAssistRobotProgram : kUnattendRobotProgram);
}

bool RegisterClassKeys(const std::wstring& extension, const std::wstring& command, const std::wstring& className,
                       const std::wstring& icon, const std::wstring& description) {
  bool all = true;
  for (const ClassValue& value : ClassKeyValues(extension, command, className, icon, description)) {
    // The write stands left of &&, so it still runs after an earlier failure; swapped, the first
    // failure would skip the remaining rows.
    all = WriteRegString(HKEY_CLASSES_ROOT, value.key, value.name, value.data) && all;
  }
  return all;
}

void SetClassesRootValue(const std::wstring& keyPath, const std::wstring& valueName, const std::wstring& data) {
  ScopedRegKey key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_WRITE | RegistryViewFlag(RegistryArea::kProductKeys),
                    key.receive()) != ERROR_SUCCESS) {
    return;
  }
  SetRegString(key.get(), valueName, data);
}

void RegisterProductClasses(const std::wstring& installPath) {
  const std::wstring shortcut = installPath + kShortcutProgram;
  RegisterClassKeys(kProjectExtension, shortcut, kProjectClass, shortcut + kIconIndex, kProjectDescription);
  // The empty extension drops the two extension rows, leaving four for a protocol.
  RegisterClassKeys(L"", installPath + kStudioProgram, kStudioProtocol, L"", L"");
  // The shell takes a class for a URL scheme by the presence of this value, so empty data is
  // enough.
  SetClassesRootValue(kStudioProtocol, kUrlProtocolValue, L"");
  RegisterClassKeys(L"", RobotProtocolProgram(installPath, IsComponentSelected(kAssistComponent)), kRobotProtocol, L"",
                    L"");
  SetClassesRootValue(kRobotProtocol, kUrlProtocolValue, L"");
  // Explorer shows the new icon and open command without a restart.
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}
