// Test program: writes "line N of TAG" NOTICE lines, then one INFO and one DEBUG line, with a copy
// of the log in COPY when given (as /LOG= asks).
// Usage: log_writer COUNT TAG [COPY]
#include <cstdlib>
#include <string>

#include "log/log.h"
#include "log/log_model.h"
#include "util/string_utils.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const int count = _wtoi(argv[1]);
  const std::string tag = WideToUtf8(argv[2]);
  if (argc >= 4) SetLogCopyFile(argv[3]);
  for (int i = 1; i <= count; ++i) LogNotice("line %d of %s", i, tag.c_str());
  LogInfo("info line of %s", tag.c_str());
  LogDebug("debug line of %s", tag.c_str());
  return 0;
}
