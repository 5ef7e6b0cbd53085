// After a successful install: the browser extensions (Edge, Chrome) and the input drivers (PS/2,
// USB), each set up by one of the product's helper programs started hidden from the install folder
// without waiting; for Chrome the extension build that suits the installed Chrome is put in place
// first.
#pragma once

#include <string>

// The steps, each given the install folder (no trailing separator). Each returns what starting its
// last program gave: 1 when it started, 255 when it did not.
int installEdgePlugin(const std::wstring& installPath);
int installChromePlugin(const std::wstring& installPath);
int installPS2Driver(const std::wstring& installPath);
int installUSBDriver(const std::wstring& installPath);

// "Extensions/InstallDivide" of the product configuration: the Chrome major version up to which
// the older extension build ("v2") is used; 0 when missing.
int GetInstallDivide(const std::wstring& installPath);

// The major version of a Chrome version text ("120.0.6099.71" -> 120); nothing when its first
// part is not a number.
bool ChromeMajorVersionOf(const std::wstring& versionText, int& major);

class InstallWindow {
 public:
  // The installed Chrome's major version from the current user's "BLBeacon" key; the divide + 1
  // (newer than the divide) when there is none or it cannot be read.
  static int getChromeVersion(const std::wstring& installPath);
  // Copies the files (not the sub-folders) of the chosen build ("v3" for a Chrome newer than the
  // divide, else "v2") into the Chrome extension folder and records its version and identifier in
  // the product configuration. Always true.
  static bool prepareInstallChrome(const std::wstring& installPath);
};
