// The project file type ".pro" and the two launcher protocols in the class registry.
#pragma once

#include <string>
#include <vector>

// One string value of the class registry: the key below HKEY_CLASSES_ROOT, the value name ("" for
// the default value) and its data.
struct ClassValue {
  std::wstring key;
  std::wstring name;
  std::wstring data;
};

// The open command of a class: the program in quotation marks, a blank and "%1" in quotation marks.
std::wstring ClassOpenCommand(const std::wstring& program);

// The values that register a class, in the order they are written; the extension rows only when
// extension is not empty.
std::vector<ClassValue> ClassKeyValues(const std::wstring& extension, const std::wstring& command,
                                       const std::wstring& className, const std::wstring& icon,
                                       const std::wstring& description);

// The program the robot protocol starts: the attended robot when the "assist" component is chosen,
// else the unattended one.
std::wstring RobotProtocolProgram(const std::wstring& installPath, bool assistSelected);

// Writes the values of ClassKeyValues, creating keys as needed, in the 64-bit view. A failing value
// does not stop the next. True when every value was written.
bool RegisterClassKeys(const std::wstring& extension, const std::wstring& command, const std::wstring& className,
                       const std::wstring& icon, const std::wstring& description);

// Sets one string value of an existing key below HKEY_CLASSES_ROOT (64-bit view); nothing when the
// key cannot be opened.
void SetClassesRootValue(const std::wstring& keyPath, const std::wstring& valueName, const std::wstring& data);

// Registers ".pro" (QOR.pro) and the protocols KXRPAStudioLauncher and KXRPARobotLauncher for the
// install folder installPath (no trailing backslash), then tells the shell once that associations
// changed. Failures are not reported.
void RegisterProductClasses(const std::wstring& installPath);
