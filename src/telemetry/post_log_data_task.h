// The install event sender: a worker that posts queued events to the log server one by one.
#pragma once

#include <string>

#include "worker/base_task.h"

class InstallEventQueue;

// Sends the oldest queued event with up to 4 attempts, removes it whatever the outcome, and goes
// on with the next; idles while the queue is empty. Failures are neither logged nor reported.
class PostLogDataTask : public CBaseTask {
 public:
  PostLogDataTask(std::string logServerUrl, InstallEventQueue& queue);
  // Stops the thread within about one second (then it is ended forcibly).
  ~PostLogDataTask() override;

  // One round of the sending loop; false ends the loop (after an exception).
  bool Run() override;

  const std::string& LogServerUrl() const { return m_logServerUrl; }

 private:
  // Posts one event body; true when an attempt succeeded.
  bool Send(const std::string& body);

  const std::string m_logServerUrl;
  InstallEventQueue& m_queue;
};
