// Where the release comes from and why it is trusted: the download host, or the folder the command
// line's /SOURCE= names; and, in a build that trusts release keys, the task file's signature.
#pragma once

#include <string>

#include "net/http_client.h"

// The largest signature file taken: a key id and a signature are well under a kilobyte.
inline constexpr size_t kMaxSignatureBytes = 4096;
// The largest task file read from a source folder.
inline constexpr long long kMaxSourceTaskFileBytes = 16 * 1024 * 1024;

// One attempt to have the task file of url in text: downloaded into memory, or, with a source
// folder on the command line, read from that folder (the file named as url's last part). In a
// build that trusts release keys its signature ("<url>.sig", or the file of that name in the
// folder) is had the same way and the task file verified against the keys, the time and the
// highest serial this machine has verified: a refusal fails the attempt with an ERROR line that
// says why, and text stays empty. True when text holds a task file to use.
bool FetchTaskFile(const std::wstring& url, std::string& text, HttpProgressCallback progressCallback, void* userData);

// The data package of this Windows in the source folder of the command line; "" without one.
std::wstring SourcePackagePath(bool is64Bit);

// The size the verified task file names for this Windows' data package; 0 in a build without keys
// (or when it names none).
long long SignedPackageSize(const std::string& taskFileText, bool is64Bit);

// In a build that trusts release keys: keeps the serial of the installed release's task file as the
// highest this machine has verified, so that an older signed release is refused from now on.
void RecordInstalledReleaseSerial(const std::string& taskFileText);
