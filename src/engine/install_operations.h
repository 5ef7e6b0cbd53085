// The operations an install's phases run: the task lists' and those the install workflow runs
// between the lists, behind one interface, so that a journal or a test can stand between the
// workflow and the machine.
#pragma once

#include <string>

#include "engine/dispatcher.h"

class IInstallOperations : public ITaskOperations {
 public:
  // Empties an installation folder, keeping "Project" and "Python" (CFileOps::DoClearInstPath).
  virtual bool DoClearInstPath(const std::wstring& folder) = 0;
  // Removes a folder with everything in it; true when nothing stays.
  virtual bool DoDeleteTree(const std::wstring& folder) = 0;
  // Deletes one existing file as it is (no rename when in use); true when it is gone.
  virtual bool DoDeleteFile(const std::wstring& path) = 0;
  // Writes the user's display language into the INI file (CIniOps::DoWriteUiLanguage).
  virtual void DoWriteUiLanguage(const std::wstring& iniPath) = 0;
  // The package configuration in the install folder (CPackageConfigOps::SetPackageConfig).
  virtual bool SetPackageConfig(const std::wstring& installPath) = 0;
  // The project file type and the launcher protocols for the install folder.
  virtual void RegisterProductClasses(const std::wstring& installPath) = 0;
};
