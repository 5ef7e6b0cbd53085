// The cost of reporting one install event to the reporting thread: building the body and queueing
// it (the sender's network work is on its own thread). Prints microseconds per event for events
// that are queued and for events dropped by a full queue.
#include <windows.h>

#include <cstdio>
#include <string>

#include "telemetry/install_event.h"

namespace {

double MicrosecondsPerEvent(InstallEventContext& context, int count) {
  LARGE_INTEGER frequency, started, ended;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&started);
  for (int i = 0; i < count; ++i) context.Report(Ins_UnZip, "mini", "RPASetupData.rbz task " + std::to_string(i));
  QueryPerformanceCounter(&ended);
  return static_cast<double>(ended.QuadPart - started.QuadPart) * 1e6 / frequency.QuadPart / count;
}

}  // namespace

int wmain() {
  // A port nobody listens on: the sender fails fast and the queue fills.
  InstallEventContext context("http://127.0.0.1:1/");
  context.Report(Ins_Init, "mini", "");  // first use: the log model and resources are loaded here
  printf("queued_event_us=%.1f\n", MicrosecondsPerEvent(context, 200));
  MicrosecondsPerEvent(context, 100);
  printf("dropped_event_us=%.1f\n", MicrosecondsPerEvent(context, 1000));
  printf("queued=%zu\n", context.Queue().Size());
  return 0;
}
