// Unpacking throughput: the installer's DoUnZipFileSetupData on one data package. Prints
// "seconds=", "bytes=" (of the files written), "progress_calls=" and the process's
// "peak_working_set=" (bytes); bench/run.sh times 7-Zip on the same package for the ratio.
//   bench_unzip PACKAGE OUT_FOLDER
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>

#include "engine/archive_ops.h"
#include "zip/zip_reader.h"

namespace {

void CountCall(int /*percent*/, void* calls) { ++*static_cast<int*>(calls); }

// The bytes the package holds unpacked.
long long UnpackedBytes(const std::wstring& package) {
  HZIP zip = OpenZip(package.c_str(), nullptr, ZIP_FILENAME);
  if (zip == nullptr) return -1;
  ZIPENTRY archive;
  GetZipItem(zip, -1, &archive);
  long long bytes = 0;
  for (int i = 0; i < archive.index; ++i) {
    ZIPENTRY entry;
    GetZipItem(zip, i, &entry);
    bytes += entry.unc_size;
  }
  CloseZip(zip);
  return bytes;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: bench_unzip PACKAGE OUT_FOLDER\n");
    return 2;
  }
  int calls = 0;
  LARGE_INTEGER frequency, started, ended;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&started);
  const bool done = CArchiveOps::DoUnZipFileSetupData(argv[1], argv[2], &CountCall, &calls);
  QueryPerformanceCounter(&ended);
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
  printf("seconds=%.3f\nbytes=%lld\nprogress_calls=%d\npeak_working_set=%llu\n",
         static_cast<double>(ended.QuadPart - started.QuadPart) / static_cast<double>(frequency.QuadPart),
         UnpackedBytes(argv[1]), calls, static_cast<unsigned long long>(memory.PeakWorkingSetSize));
  return done ? 0 : 1;
}
