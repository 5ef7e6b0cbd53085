// A folder of its own under the temporary folder for each test, and plain file helpers that do not
// go through the code under test.
#pragma once

#include <windows.h>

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
