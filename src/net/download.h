// One attempt to download a URL into a file, with the status and size tests that reject error pages.
#pragma once

#include <string>

#include "net/http_client.h"

// Files of this size or smaller are not a usable download (servers answer a missing file with a
// short page).
inline constexpr long long kMinDownloadSize = 2048;

// Downloads url into targetPath (its folder must exist), reporting progress at most every 200 ms
// when both callback and userData are given. No limit on the whole transfer; aborted when it stays
// below 30 bytes per second for 20 seconds, or at once when the calling worker is asked to stop.
// True only when the transfer succeeded with a final status of 2xx and the file is larger than
// 2048 bytes. A failed transfer's file is removed; a file rejected for its size stays on disk.
bool DownloadFile(const std::wstring& url, const std::wstring& targetPath, HttpProgressCallback progressCallback,
                  void* userData);

// The same download into memory: bytes holds exactly what passed the tests, and the file at
// targetPath is written from them afterwards, for those who read it later. A caller that runs
// what it downloaded uses bytes, which no other process can change. False, with bytes empty, when
// the download fails or the file cannot be written.
bool DownloadFileBytes(const std::wstring& url, const std::wstring& targetPath, std::string& bytes,
                       HttpProgressCallback progressCallback, void* userData);

// True for a final HTTP status of 200 to 299.
bool IsSuccessStatus(long status);
