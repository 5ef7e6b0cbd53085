// The install event sender.
#include "telemetry/post_log_data_task.h"

#include <windows.h>

#include "net/http_client.h"
#include "telemetry/install_event.h"
#include "util/thread_stop.h"

namespace {

// Delivers queued events from a worker thread, one per round of Run. Each round copies the oldest
// body, tries to post it, and only then removes it, so an empty queue means the last event was
// sent or given up. The pauses end early on a stop request.
constexpr int kSendAttempts = 4;
constexpr int kAttemptTimeoutSeconds = 2;
constexpr DWORD kPauseAfterFailedAttemptMs = 100;
// At most about ten events a second.
constexpr DWORD kPauseAfterEventMs = 100;
constexpr DWORD kIdleSleepMs = 200;
// How long the destructor waits for the thread to end.
constexpr DWORD kStopWaitMs = 1000;

}  // namespace

PostLogDataTask::PostLogDataTask(std::string logServerUrl, InstallEventQueue& queue)
    : m_logServerUrl(std::move(logServerUrl)), m_queue(queue) {}

PostLogDataTask::~PostLogDataTask() { Stop(kStopWaitMs); }

bool PostLogDataTask::Run() {
  try {
    std::string body;
    if (!m_queue.CopyOldest(body)) return SleepUnlessStopped(kIdleSleepMs);
    Send(body);
    // Send's result is not looked at, so an unreachable server cannot hold up later events.
    m_queue.RemoveOldest();
    return SleepUnlessStopped(kPauseAfterEventMs);
  } catch (...) {
    return false;
  }
}

bool PostLogDataTask::Send(const std::string& body) {
  for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
    // Each attempt starts with a fresh client, so nothing carries over from a failed one.
    CHttpOperEx client;
    client.requestTimeout = kAttemptTimeoutSeconds;
    client.connectTimeout = kAttemptTimeoutSeconds;
    if (client.PostHttp(m_logServerUrl, body.data(), static_cast<int32_t>(body.size()))) return true;
    if (!SleepUnlessStopped(kPauseAfterFailedAttemptMs)) return false;
  }
  return false;
}
