// The code the process ends with.
#include "util/process_exit_code.h"

#include <atomic>

namespace {

// Read by a worker's thread or a crashing thread while the window's thread may set it.
std::atomic<int> g_processExitCode{0};

}  // namespace

int GetProcessExitCode() { return g_processExitCode.load(); }

void SetProcessExitCode(int code) { g_processExitCode.store(code); }
