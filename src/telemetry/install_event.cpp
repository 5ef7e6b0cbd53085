// Install events: names, body, configuration, queue and the process's context.
#include "telemetry/install_event.h"

#include <atomic>

#include <json/value.h>

#include "build_config.h"
#include "log/log.h"
#include "resource_ids.h"
#include "telemetry/channel.h"
#include "telemetry/device_info.h"
#include "telemetry/post_log_data_task.h"
#include "util/resource_text.h"
#include "util/json_utils.h"
#include "util/local_time.h"

namespace {

// Turns a reported event into a JSON text and holds it in memory until a sender thread has dealt
// with it. ReportInstallEvent goes through the one process-wide context, which is made on first
// use with the server address from the configuration resource. Report adds the machine facts
// gathered at that time, updates the stage and channel number, and appends the body to the queue
// that the sender empties from the front. The queue's lock guards both the entries and the
// context's changing fields. StopSender must run while the context still exists and ends delivery
// for good.
constexpr const char* kInstallEventNames[] = {
    "Ins_Run",         "Ins_MinRun",   "Ins_UnRun",         "Ins_Env",   "Ins_Init",         "Ins_Begin",
    "Ins_DownloadEnv", "Ins_Download", "Ins_Del",           "Ins_UnZip", "Ins_JobID",        "Ins_Copy",
    "Ins_VerExist",    "Ins_End",      "Ins_Retry",         "Ins_Close", "Ins_Close_Cancel", "Ins_Quit",
    "Ins_Uninstall",   "Ins_UnBegin",  "Ins_UnInit",        "Ins_UnEnd", "setup_Unerror",    "Ins_RunStudio",
    "setup_error",     "setup_crash",  "Ins_SetUserCodeID",
};
// Catches a missing or extra name, but not a wrong order: the type number is the index, so a new
// name must stand at its number's place.
static_assert(std::size(kInstallEventNames) == kInstallEventTypeCount, "one name per event type");

constexpr char kConfigResourceType[] = "CONFIG";
// The name the configuration's log lines give it.
constexpr char kConfigLogName[] = "RPA_Setup.task";
constexpr char kLogServerMember[] = "LogSer";

}  // namespace

std::string InstallEventName(int type) {
  // Checked before the array is indexed: 26 is the last valid type, while 27 and -1 give
  // "Ins_Null".
  if (type < 0 || type >= kInstallEventTypeCount) return "Ins_Null";
  return kInstallEventNames[type];
}

std::string BuildInstallEventBody(const InstallEventFields& fields) {
  // Json::Value keeps its members sorted by name, so the order of these assignments does not
  // affect the text sent.
  Json::Value body(Json::objectValue);
  body["bVM"] = fields.vmFlag;
  body["channel_no"] = fields.channelNo;
  body["device_code"] = fields.deviceCode;
  body["dtime"] = fields.eventTime;
  body["ide_sub_version"] = QOR_PRODUCT_BUILD_VERSION;
  body["ide_version"] = QOR_PRODUCT_VERSION;
  body["msgtype"] = fields.typeName;
  body["op_ret"] = "1";
  body["os_language"] = fields.osLanguage;
  body["os_type"] = fields.osName;
  body["session_id"] = fields.sessionId;
  body["setup_msg"] = fields.setupMsg;
  body["setup_retry"] = fields.retry ? "true" : "false";
  body["setup_type"] = fields.setupType;
  return WriteJsonCompact(body);
}

std::string InstallConfigMember(const std::string& configText, const std::string& key) {
  if (configText.empty()) {
    LogError("PostLogDataTask:  '%s' is failed!", kConfigLogName);
    return {};
  }
  const std::optional<Json::Value> config = TryParseJson(configText);
  // Valid JSON such as a list or a bare number is refused here too, because looking up a member by
  // name needs an object.
  if (!config || !config->isObject()) {
    LogError("PostLogDataTask:  '%s' is bad format!", kConfigLogName);
    return {};
  }
  // config is const, so a missing key yields a null value instead of being added to the object;
  // the next line turns that into "".
  const Json::Value& member = (*config)[key];
  // asString throws for objects and lists, so they are sorted out first. Numbers and booleans do
  // pass and come back as text: 5 gives "5".
  if (member.isObject() || member.isArray() || member.isNull()) return {};
  return member.asString();
}

std::string ReadInstallConfigString(const std::string& key) {
  return InstallConfigMember(ReadResourceText(kConfigResourceType, IDR_INSTALL_CONFIG), key);
}

std::string LogServerUrlFrom(const std::string& configuredUrl) {
  return configuredUrl.empty() ? std::string(QOR_DEFAULT_LOG_SERVER_URL) : configuredUrl;
}

bool InstallEventQueue::Append(std::string text) {
  if (text.empty()) return false;
  std::lock_guard<std::mutex> hold(m_lock);
  // Tested before adding, so with 256 entries one more still goes in and with 257 the new text is
  // refused. The older entries are kept.
  if (m_events.size() > kEventQueueLimit) return false;
  m_events.push_back(std::move(text));
  return true;
}

bool InstallEventQueue::CopyOldest(std::string& text) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_events.empty()) return false;
  // A copy leaves the entry in place and lets the lock go before the slow network transfer.
  // RemoveOldest then hits the same entry only because a single sender removes entries and Append
  // adds at the other end.
  text = m_events.front();
  return true;
}

void InstallEventQueue::RemoveOldest() {
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_events.empty()) m_events.pop_front();
}

size_t InstallEventQueue::Size() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_events.size();
}

// Members are built in the order of their declaration, so m_queue exists before the sender that
// keeps a reference to it. The thread is started in the body, once every member is ready.
InstallEventContext::InstallEventContext(const std::string& logServerUrl)
    : m_deviceCode(GetDeviceCode()),
      m_osLanguage(GetOsLanguageCode()),
      m_vmFlag(GetVirtualMachineFlag()),
      m_osName(GetOsName()),
      m_sessionId(MakeSessionName()),
      m_sender(std::make_unique<PostLogDataTask>(logServerUrl, m_queue)) {
  m_sender->Start();
}

// Members are destroyed in reverse order, so the sender stops before the queue it uses goes away.
// It is defined here because unique_ptr needs the complete PostLogDataTask to delete it.
InstallEventContext::~InstallEventContext() = default;

void InstallEventContext::StopSender(DWORD boundMs) {
  // Makes a second call harmless: the sender is gone after the first.
  if (!m_sender) return;
  // Most of the bound goes to delivering; the rest lets the thread end by itself after its last
  // delivery. A transfer still running then (a server that never answers) is abandoned.
  constexpr DWORD kEndShareMs = 250;
  const ULONGLONG started = GetTickCount64();
  // The test keeps the unsigned subtraction from wrapping for a bound under 250. With a bound of
  // 1000, delivery gets up to 750 ms.
  const ULONGLONG deliverMs = boundMs > kEndShareMs ? boundMs - kEndShareMs : 0;
  while (m_queue.Size() > 0 && GetTickCount64() - started < deliverMs) Sleep(20);
  // With a bound of 1000, a queue empty after 100 ms leaves 900 ms for Stop; once 750 ms or more
  // are spent, Stop gets the fixed 250.
  const ULONGLONG spent = GetTickCount64() - started;
  // A stopped sender leaves its transfer within about 100 ms; it always gets that share to end.
  m_sender->Stop(spent + kEndShareMs < boundMs ? static_cast<DWORD>(boundMs - spent) : kEndShareMs);
  m_sender.reset();
}

DWORD InstallEventContext::SenderThreadId() const {
  const PostLogDataTask* sender = m_sender.get();
  return sender != nullptr ? sender->ThreadId() : 0;
}

// Without a sender the identifier is 0, which no running thread has, so the answer is false.
bool InstallEventContext::IsSenderThread() const { return SenderThreadId() == GetCurrentThreadId(); }

void InstallEventContext::Report(int type, const std::string& setupType, const std::string& setupMsg) {
  try {
    InstallEventFields fields;
    // Taken here, so the event carries the time it was reported, not the time it was sent.
    fields.eventTime = FormatLocalTime();
    // Read outside the lock: it may read a file.
    const std::string freshChannelNo = CChannelInfo::GetChannelNo();
    {
      // This block must end before Append below: Append takes the same lock, and a std::mutex
      // locked twice by one thread would hang.
      std::lock_guard<std::mutex> hold(m_queue.m_lock);
      // Keeps the latest stage, not the highest: type 5 after type 11 sets it back to 5, while
      // setup_error (24) leaves it alone.
      if (type <= kLastInstallStage) m_lastStage = type;
      m_heldChannelNo = NextHeldChannelNo(m_heldChannelNo, freshChannelNo);
      fields.channelNo = m_heldChannelNo;
      fields.retry = m_retryFlag;
    }
    fields.vmFlag = m_vmFlag;
    fields.deviceCode = m_deviceCode;
    fields.typeName = InstallEventName(type);
    fields.osLanguage = m_osLanguage;
    fields.osName = m_osName;
    fields.sessionId = m_sessionId;
    fields.setupMsg = setupMsg;
    fields.setupType = setupType;
    // The result is ignored, so an event that meets a full queue is dropped silently.
    m_queue.Append(BuildInstallEventBody(fields));
  } catch (...) {
    // Reporting never fails visibly: an event that cannot be built is dropped.
  }
}

int InstallEventContext::LastStage() {
  std::lock_guard<std::mutex> hold(m_queue.m_lock);
  // 0 is also the number of Ins_Run, so it does not tell whether anything was reported yet.
  return m_lastStage;
}

void InstallEventContext::SetRetryFlag(bool retry) {
  std::lock_guard<std::mutex> hold(m_queue.m_lock);
  m_retryFlag = retry;
}

bool InstallEventContext::RetryFlag() {
  std::lock_guard<std::mutex> hold(m_queue.m_lock);
  return m_retryFlag;
}

namespace {

// Lets the two functions below ask for the context without creating it; calling
// GetInstallEventContext there would query the machine and start a sender.
std::atomic<InstallEventContext*> g_context{nullptr};

}  // namespace

InstallEventContext& GetInstallEventContext() {
  static InstallEventContext context(LogServerUrlFrom(ReadInstallConfigString(kLogServerMember)));
  // Set only after the constructor has finished, so no other thread sees a half-built context
  // through it. Later calls store the same address again.
  g_context = &context;
  return context;
}

void StopInstallEventSender(DWORD boundMs) {
  if (InstallEventContext* context = g_context.load()) context->StopSender(boundMs);
}

bool IsInstallEventSenderThread() {
  const InstallEventContext* context = g_context.load();
  return context != nullptr && context->IsSenderThread();
}

void ReportInstallEvent(int type, const std::string& setupType, const std::string& setupMsg) {
  GetInstallEventContext().Report(type, setupType, setupMsg);
}
