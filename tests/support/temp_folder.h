// What the tests share: a folder of their own under the temporary folder, plain file helpers that
// do not go through the code under test, folder links made by the host, and polling for a state.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

// Gives each test an empty folder named after the process and the test, removed after the test.
class TempFolderTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The test's folder followed by a backslash and relative.
  std::wstring Path(const std::wstring& relative) const;
  std::wstring m_folder;
};

// Makes a folder the process's current folder for the scope (and so its drive the current drive,
// which a path beginning with a backslash names).
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::wstring& folder);
  ~CurrentFolder();
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  wchar_t m_previous[MAX_PATH] = {};
};

// Creates the file (replacing it) with exactly these bytes; fails the test when it cannot.
void WriteBytes(const std::wstring& path, const std::string& bytes);
// The bytes of the file; "" when it cannot be read.
std::string ReadBytes(const std::wstring& path);
// Creates one folder; fails the test when it cannot.
void MakeFolder(const std::wstring& path);
// The entry's attributes, INVALID_FILE_ATTRIBUTES when it is missing.
DWORD Attributes(const std::wstring& path);
bool Exists(const std::wstring& path);
// Removes a tree whatever its attributes, removing links without following them.
void RemoveTree(const std::wstring& path);

// The Unix file behind a Windows path, through Wine's own export; "" on Windows.
std::string UnixPath(const std::wstring& path);
// Makes link a Unix symbolic link to the folder target, through the host's ln. Wine 8 makes no
// junctions (FSCTL_SET_REPARSE_POINT: ERROR_NOT_SUPPORTED; CreateSymbolicLinkW reports success
// and makes nothing) but shows such a link as a folder with the reparse-point attribute. False
// when it cannot be made (on Windows, or without ln).
bool MakeUnixLink(const std::wstring& link, const std::wstring& target);
// Removes such a link through the host (Wine refuses its removal as for the folder it leads to).
bool RemoveUnixLink(const std::wstring& link);

// Polls done every 50 ms until it holds (true) or timeoutMs has passed (false), for states that
// give no event to wait on (a service's state, a process list).
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs);
