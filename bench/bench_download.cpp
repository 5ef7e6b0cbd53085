// Download throughput: the installer's DownloadFile against a plain libcurl transfer of the same
// URL, built the same way. One transfer per run; prints "seconds=", "bytes=" and the process's
// "peak_working_set=" (bytes), so memory can be compared across file sizes. "resume" runs the
// attempts of a package download until it completes, as many as a connection that drops needs, and
// times them all ("attempts=", and "resumed_from=" of the last one, which continued the kept bytes).
//   bench_download ours|curl|resume URL TARGET
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>

#include <curl/curl.h>

#include "net/download.h"
#include "util/string_utils.h"

namespace {

// More attempts than a connection that drops a few times needs; a download that needs more fails.
constexpr int kResumeAttempts = 8;

size_t WriteToFile(char* data, size_t size, size_t count, void* file) {
  return fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

// The peer: what a plain libcurl program does, with the same trust store.
bool PlainCurlDownload(const std::string& url, const std::wstring& target) {
  FILE* file = _wfopen(target.c_str(), L"wb");
  if (file == nullptr) return false;
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteToFile);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, file);
  curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
  const CURLcode result = curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  fclose(file);
  return result == CURLE_OK;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: bench_download ours|curl|resume URL TARGET\n");
    return 2;
  }
  const std::wstring mode = argv[1];
  const std::string url = WideToUtf8(argv[2]);
  const std::wstring target = argv[3];
  curl_global_init(CURL_GLOBAL_ALL);
  LARGE_INTEGER frequency, started, ended;
  QueryPerformanceFrequency(&frequency);
  PackageDownload package(argv[2], target);
  int attempts = 0;
  bool done = false;
  QueryPerformanceCounter(&started);
  if (mode == L"resume") {
    while (!done && attempts < kResumeAttempts) {
      ++attempts;
      done = package.Attempt(nullptr, nullptr);
    }
  } else {
    done = mode == L"ours" ? DownloadFile(argv[2], target, nullptr, nullptr) : PlainCurlDownload(url, target);
  }
  QueryPerformanceCounter(&ended);
  curl_global_cleanup();

  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &attributes);
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
  printf("seconds=%.3f\n", static_cast<double>(ended.QuadPart - started.QuadPart) / frequency.QuadPart);
  printf("bytes=%llu\n", (static_cast<unsigned long long>(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow);
  printf("peak_working_set=%llu\n", static_cast<unsigned long long>(memory.PeakWorkingSetSize));
  if (mode == L"resume") printf("attempts=%d\nresumed_from=%lld\n", attempts, package.LastResumedFrom());
  return done ? 0 : 1;
}
