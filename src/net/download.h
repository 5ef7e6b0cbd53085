// One attempt to download a URL into a file, with the size test that rejects short error pages.
#pragma once

#include <string>

#include "net/http_client.h"

// Files of this size or smaller are not a usable download (servers answer a missing file with a
// short page).
inline constexpr long long kMinDownloadSize = 2048;

// Downloads url into targetPath (its folder must exist), reporting progress at most every 200 ms
// when both callback and userData are given. No limit on the whole transfer; aborted when it stays
// below 30 bytes per second for 20 seconds. True only when the transfer succeeded and the file is
// larger than 2048 bytes; a failed or rejected file stays on disk.
bool DownloadFile(const std::wstring& url, const std::wstring& targetPath, HttpProgressCallback progressCallback,
                  void* userData);
