// Install events: the installer's milestones and failures, posted as small JSON documents to the
// log server. Reporting is fire-and-forget: the caller builds and queues; a sender thread delivers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

// The product's event types; the numbers are stable and the names are what is sent.
enum InstallEventType : int32_t {
  Ins_Run = 0,
  Ins_MinRun = 1,
  Ins_UnRun = 2,
  Ins_Env = 3,
  Ins_Init = 4,
  Ins_Begin = 5,
  Ins_DownloadEnv = 6,
  Ins_Download = 7,
  Ins_Del = 8,
  Ins_UnZip = 9,
  Ins_JobID = 10,
  Ins_Copy = 11,
  Ins_VerExist = 12,
  Ins_End = 13,
  Ins_Retry = 14,
  Ins_Close = 15,
  Ins_Close_Cancel = 16,
  Ins_Quit = 17,
  Ins_Uninstall = 18,
  Ins_UnBegin = 19,
  Ins_UnInit = 20,
  Ins_UnEnd = 21,
  setup_Unerror = 22,
  Ins_RunStudio = 23,
  setup_error = 24,
  setup_crash = 25,
  Ins_SetUserCodeID = 26,
};
inline constexpr int kInstallEventTypeCount = 27;
// Types up to this one are install stages, remembered as the last stage reached.
inline constexpr int kLastInstallStage = Ins_End;
// An event is queued only while the queue holds this many entries or fewer.
inline constexpr size_t kEventQueueLimit = 256;

// The name sent for a type; "Ins_Null" outside 0 to 26.
std::string InstallEventName(int type);

// The texts of one event body.
struct InstallEventFields {
  std::string vmFlag;  // "true" or "false"
  std::string channelNo;
  std::string deviceCode;
  std::string eventTime;  // "2026-12-15 08:30:00"
  std::string typeName;
  std::string osLanguage;
  std::string osName;
  std::string sessionId;
  std::string setupMsg;  // UTF-8, passed through unescaped
  bool retry = false;
  std::string setupType;
};
// The compact JSON body: members in byte order of their names, no white space, UTF-8 passed
// through, one line feed at the end.
std::string BuildInstallEventBody(const InstallEventFields& fields);

// The top-level member key of the installer configuration text, as text; "" (with an ERROR line)
// when the text is empty or not a JSON object, "" when the member is missing.
std::string InstallConfigMember(const std::string& configText, const std::string& key);
// The member key of the installer configuration resource (CONFIG 132) as text, or "".
std::string ReadInstallConfigString(const std::string& key);
// The event server: the configured URL, or the built-in default when none is configured.
std::string LogServerUrlFrom(const std::string& configuredUrl);

class PostLogDataTask;

// The events waiting to be sent, oldest first, with the one lock that guards them and the
// context fields reporting updates.
class InstallEventQueue {
 public:
  // Appends text unless it is empty or the queue already holds more than kEventQueueLimit
  // entries. True when appended.
  bool Append(std::string text);
  // Copies the oldest entry into text; false when the queue is empty.
  bool CopyOldest(std::string& text);
  // Removes the oldest entry, if any.
  void RemoveOldest();
  size_t Size();

 private:
  friend class InstallEventContext;
  std::mutex m_lock;
  std::deque<std::string> m_events;
};

// The process's event reporter: the machine facts of every event, the queue and its sender.
class InstallEventContext {
 public:
  // Gathers the machine facts and starts a sender that posts to logServerUrl.
  explicit InstallEventContext(const std::string& logServerUrl);
  // Stops the sender, waiting at most a second for it to leave its transfer. Queued events are
  // lost.
  ~InstallEventContext();
  InstallEventContext(const InstallEventContext&) = delete;
  InstallEventContext& operator=(const InstallEventContext&) = delete;

  // Builds the event and queues it; never waits on the network and never fails visibly.
  void Report(int type, const std::string& setupType, const std::string& setupMsg);

  // Stops the sender within about boundMs in all: it delivers what is queued meanwhile, and a
  // transfer still running then is abandoned (events left then are lost). Called before libcurl's
  // global clean-up, which must not run during a transfer.
  void StopSender(DWORD boundMs);

  // True when the calling thread is the sender's own.
  bool IsSenderThread() const;
  // The sender's thread identifier; 0 when it has none.
  DWORD SenderThreadId() const;

  // The last type of kLastInstallStage or lower reported; 0 before any.
  int LastStage();
  // Set by the window when the user retries; sent as "setup_retry".
  void SetRetryFlag(bool retry);
  bool RetryFlag();
  InstallEventQueue& Queue() { return m_queue; }
  const std::string& SessionId() const { return m_sessionId; }
  const std::string& DeviceCode() const { return m_deviceCode; }

 private:
  // Computed in this order when the context is made.
  const std::string m_deviceCode;
  const std::string m_osLanguage;
  const std::string m_vmFlag;
  const std::string m_osName;
  const std::string m_sessionId;
  // Guarded by the queue's lock.
  std::string m_heldChannelNo;
  bool m_retryFlag = false;
  int m_lastStage = 0;
  InstallEventQueue m_queue;
  std::unique_ptr<PostLogDataTask> m_sender;
};

// The process's context, created on the first call (safe against a concurrent first call) with
// the configured event server, destroyed at process exit.
InstallEventContext& GetInstallEventContext();
// StopSender on the process's context when it has been created; nothing otherwise.
void StopInstallEventSender(DWORD boundMs);
// True when the calling thread is the event sender's (of the process's context, once created).
bool IsInstallEventSenderThread();
// Reports one event through the process's context: type is an InstallEventType number, setupType
// and setupMsg UTF-8 texts. Returns at once; callable from any thread.
void ReportInstallEvent(int type, const std::string& setupType, const std::string& setupMsg);
