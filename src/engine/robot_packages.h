// The robot packages a distributor ships beside the installer, unpacked into the install folder.
#pragma once

#include <string>

// The folder a package is unpacked to: its identifier, with "R" in front when it begins with a
// decimal digit.
std::string RobotFolderName(const std::string& packageId);

// The robot package copy of the install (gathered into CPubInst).
class CRobotPackageOps {
 public:
  // Unpacks every package RPAInsTask.json beside the running program lists into
  // installPath\Python\Lib\zorvlib\<folder>. True when the list was processed, whatever became of
  // single packages; false, with a WARN line, when the list file is missing, empty, malformed or
  // lists no package.
  static bool CopyRobot(const std::wstring& installPath);
};
