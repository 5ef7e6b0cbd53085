// Tests of install events: names, body, configuration, queue bound, and delivery to the loopback
// collector.
#include "telemetry/install_event.h"

#include <algorithm>
#include <future>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "build_config.h"
#include "program_runner.h"
#include "temp_folder.h"
#include "test_http_server.h"
#include "util/json_utils.h"
#include "util/string_utils.h"

namespace {

// Follows an install event from its type number to the HTTP request that carries it. The first
// tests check the parts alone: the name, the JSON body, the choice of log server and the bounded
// queue. The delivery tests then put them together in a context, where Report queues an event and
// a sender posts it later, so they wait for arrivals instead of expecting them at once. One server
// records requests for comparison; another never answers, which shows what happens when the queue
// cannot drain.
TEST(InstallEventNameTest, TableAndOutOfRange) {
  const struct {
    // The values -1 and 1000 lie on either side of the known types; both must yield the fallback
    // name.
    int type;
    const char* name;
  } cases[] = {{0, "Ins_Run"},        {3, "Ins_Env"},      {13, "Ins_End"},     {16, "Ins_Close_Cancel"},
               {22, "setup_Unerror"}, {24, "setup_error"}, {25, "setup_crash"}, {26, "Ins_SetUserCodeID"},
               {27, "Ins_Null"},      {-1, "Ins_Null"},    {1000, "Ins_Null"}};
  for (const auto& c : cases) EXPECT_EQ(InstallEventName(c.type), c.name) << c.type;
}

// The product versions are not set here; the expected body takes them from the build's macros.
InstallEventFields SampleFields() {
  InstallEventFields fields;
  fields.vmFlag = "false";
  fields.channelNo = "DevStand";
  fields.deviceCode = "5D509E54F67FCBE18A1ACE4966BDA15B";
  fields.eventTime = "2026-12-15 08:30:05";
  fields.typeName = "setup_error";
  fields.osLanguage = "cn";
  fields.osName = "Microsoft Windows 10";
  fields.sessionId = "Name_20261215083000123";
  fields.setupMsg = "\xE5\xAE\x89\xE8\xA3\x85 \"a\\b\"\t";  // Chinese, quotes, a backslash and a tab
  fields.retry = true;
  fields.setupType = "mini";
  return fields;
}

TEST(InstallEventBodyTest, CompactSortedUtf8WithOneLineFeed) {
  // The Chinese bytes stay raw UTF-8, while the quotes, backslash and tab are escaped. The retry
  // flag becomes the text "true", not a JSON boolean.
  EXPECT_EQ(BuildInstallEventBody(SampleFields()),
            "{\"bVM\":\"false\",\"channel_no\":\"DevStand\",\"device_code\":\"5D509E54F67FCBE18A1ACE4966BDA15B\","
            "\"dtime\":\"2026-12-15 08:30:05\",\"ide_sub_version\":\"" QOR_PRODUCT_BUILD_VERSION
            "\","
            "\"ide_version\":\"" QOR_PRODUCT_VERSION
            "\",\"msgtype\":\"setup_error\",\"op_ret\":\"1\","
            "\"os_language\":\"cn\",\"os_type\":\"Microsoft Windows 10\",\"session_id\":\"Name_20261215083000123\","
            "\"setup_msg\":\"\xE5\xAE\x89\xE8\xA3\x85 "
            "\\\"a\\\\b\\\"\\t\",\"setup_retry\":\"true\",\"setup_type\":\"mini\"}\n");
}

TEST(InstallConfigTest, MemberOfTheConfigurationText) {
  const struct {
    const char* name;
    const char* text;
    // Empty stands for every way of having no usable text, malformed JSON included, so callers
    // need no separate error path.
    const char* logServer;
  } cases[] = {
      {"configured", R"({"language":"cn","LogSer":"http://logs.test:8090"})", "http://logs.test:8090"},
      {"missing member", R"({"language":"cn","curversion":"2026.1.0"})", ""},
      {"empty member", R"({"LogSer":""})", ""},
      {"object member", R"({"LogSer":{"a":1}})", ""},
      {"empty text", "", ""},
      {"not JSON", "LogSer=http://logs.test", ""},
      {"not an object", R"(["LogSer","http://logs.test"])", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InstallConfigMember(c.text, "LogSer"), c.logServer) << c.name;
    // A missing and an empty member end alike, at the built-in address.
    const std::string expected = *c.logServer != '\0' ? c.logServer : QOR_DEFAULT_LOG_SERVER_URL;
    EXPECT_EQ(LogServerUrlFrom(InstallConfigMember(c.text, "LogSer")), expected) << c.name;
  }
  // This build's own configuration resource.
  EXPECT_EQ(ReadInstallConfigString("LogSer"), QOR_TEST_LOG_SERVER_URL);
  EXPECT_EQ(ReadInstallConfigString("pack_type"), "ALL");
}

TEST(InstallEventQueueTest, AppendsWhileItHolds256OrFewer) {
  InstallEventQueue queue;
  // An empty body is refused and takes no place; if it did, the last append of the loop below
  // would fail.
  EXPECT_FALSE(queue.Append(""));
  // The limit is tested before the insertion: with 256 held one more still fits, which makes 257
  // the real maximum.
  for (int i = 0; i < 257; ++i) ASSERT_TRUE(queue.Append("event " + std::to_string(i))) << i;
  EXPECT_FALSE(queue.Append("event 257"));
  EXPECT_EQ(queue.Size(), 257u);
  std::string oldest;
  // Copying leaves the event in the queue. Had it removed one, the later RemoveOldest would free a
  // second place and "event 259" would be accepted.
  ASSERT_TRUE(queue.CopyOldest(oldest));
  EXPECT_EQ(oldest, "event 0");
  queue.RemoveOldest();
  EXPECT_TRUE(queue.Append("event 258"));
  EXPECT_FALSE(queue.Append("event 259"));
}

TEST(InstallEventContextTest, ConcurrentFirstUsesShareOneContext) {
  std::vector<std::future<InstallEventContext*>> uses;
  for (int i = 0; i < 8; ++i) {
    // Without the async policy the library may defer each call until get(), and the first uses
    // would run one after another.
    uses.push_back(std::async(std::launch::async, [] { return &GetInstallEventContext(); }));
  }
  // A future gives its value only once, so the first pointer is kept for the comparisons.
  InstallEventContext* first = uses[0].get();
  for (size_t i = 1; i < uses.size(); ++i) EXPECT_EQ(uses[i].get(), first) << i;
  EXPECT_EQ(first->DeviceCode().size(), 32u);
}

class InstallEventDeliveryTest : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_SERVER();
    // The collector outlives test programs: this run's events go to a path of their own.
    m_path = "/events-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());
  }
  std::string m_path;
};

TEST_F(InstallEventDeliveryTest, EventsArriveInOrderWithTheirExactBodies) {
  // Declared outside the block because the session id is compared after the context is gone.
  std::vector<std::string> sessions;
  {
    InstallEventContext context(TestServerUrl() + m_path);
    context.Report(Ins_Init, "mini", "");
    // The flag applies to later reports only. The first event must keep "false" even if it is
    // still unsent now, so its value has to be fixed when it is reported.
    context.SetRetryFlag(true);
    context.Report(setup_error, "st", "\xE4\xB8\x8B\xE8\xBD\xBD\xE5\xA4\xB1\xE8\xB4\xA5 \"RPASetupData.rbz\"");
    // A type without a name of its own is still delivered, as Ins_Null.
    context.Report(27, "Gen", "channel");
    // The wait belongs inside the block, since leaving it destroys the context and its sender.
    // Three or more ends the wait; the exact count afterwards catches an event sent twice.
    ASSERT_TRUE(WaitUntil([&] { return RequestsWith(m_path).size() >= 3; }, 20000));
    sessions.push_back(context.SessionId());
    EXPECT_EQ(context.DeviceCode().size(), 32u);
  }
  const Json::Value requests = RequestsWith(m_path);
  ASSERT_EQ(requests.size(), 3u);
  const char* const types[] = {"Ins_Init", "setup_error", "Ins_Null"};
  const char* const setupTypes[] = {"mini", "st", "Gen"};
  for (Json::ArrayIndex i = 0; i < requests.size(); ++i) {
    const Json::Value& request = requests[i];
    EXPECT_EQ(request["method"].asString(), "POST");
    EXPECT_EQ(request["path"].asString(), m_path);  // the configured URL, nothing appended
    const std::string body = request["body"].asString();
    const Json::Value event = ParseJson(body);
    ASSERT_TRUE(event.isObject()) << body;
    EXPECT_EQ(event["msgtype"].asString(), types[i]);
    EXPECT_EQ(event["setup_type"].asString(), setupTypes[i]);
    EXPECT_EQ(event["setup_retry"].asString(), i == 0 ? "false" : "true");
    EXPECT_EQ(event["session_id"].asString(), sessions[0]);
    EXPECT_TRUE(std::regex_match(sessions[0], std::regex("Name_[0-9]{17}"))) << sessions[0];
    EXPECT_TRUE(std::regex_match(event["dtime"].asString(),
                                 std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}")));
    EXPECT_EQ(event["channel_no"].asString(), "DevStand");
    EXPECT_EQ(event["os_type"].asString(), "Microsoft Windows 10");
    EXPECT_EQ(event["bVM"].asString(), "false");

    // Byte for byte the body the fields make.
    InstallEventFields fields;
    // The fields are refilled from the parsed event and built again. Any difference in member
    // order, escaping or the closing line feed then shows, which comparing parsed values would
    // miss.
    fields.vmFlag = event["bVM"].asString();
    fields.channelNo = event["channel_no"].asString();
    fields.deviceCode = event["device_code"].asString();
    fields.eventTime = event["dtime"].asString();
    fields.typeName = event["msgtype"].asString();
    fields.osLanguage = event["os_language"].asString();
    fields.osName = event["os_type"].asString();
    fields.sessionId = event["session_id"].asString();
    fields.setupMsg = event["setup_msg"].asString();
    fields.retry = event["setup_retry"].asString() == "true";
    fields.setupType = event["setup_type"].asString();
    EXPECT_EQ(body, BuildInstallEventBody(fields));

    // The request's headers: Content-Length, then Host, nothing of the installer's own beyond them.
    std::vector<std::string> names;
    // Headers come as pairs of name and value in a list, so their order survives for the position
    // check below.
    for (const Json::Value& header : request["headers"]) {
      names.push_back(header[0].asString());
      if (names.back() == "Content-Length") {
        EXPECT_EQ(header[1].asString(), std::to_string(body.size()));
      } else if (names.back() == "Content-Type") {
        EXPECT_EQ(header[1].asString(), "application/x-www-form-urlencoded");  // libcurl's default
      }
    }
    const auto length = std::find(names.begin(), names.end(), "Content-Length");
    const auto host = std::find(names.begin(), names.end(), "Host");
    ASSERT_NE(host, names.end());
    // A missing Content-Length fails here too: its search stops at end(), which is not before
    // Host.
    EXPECT_LT(length, host);
    EXPECT_EQ(std::count(names.begin(), names.end(), "User-Agent"), 0);
  }
  // The search uses the raw body, because parsing would remove the backslashes before the quotes.
  EXPECT_NE(
      requests[1]["body"].asString().find("\xE4\xB8\x8B\xE8\xBD\xBD\xE5\xA4\xB1\xE8\xB4\xA5 \\\"RPASetupData.rbz\\\""),
      std::string::npos);
}

TEST_F(InstallEventDeliveryTest, LastStageFollowsStageEventsOnly) {
  // No request completes on this server, so the stage has to be recorded by Report itself and not
  // on delivery.
  InstallEventContext context(SilentServerUrl());
  EXPECT_EQ(context.LastStage(), 0);
  context.Report(Ins_End, "mini", "");
  context.Report(setup_error, "mini", "failure");
  // The error came later but must not replace the stage, so a failure still tells how far the
  // install got.
  EXPECT_EQ(context.LastStage(), Ins_End);
  context.Report(Ins_Env, "mini", "");
  context.Report(Ins_Retry, "mini", "");
  EXPECT_EQ(context.LastStage(), Ins_Env);
}

TEST_F(InstallEventDeliveryTest, ADeadServerCostsTheReporterNothingAndTheExitAboutASecond) {
  // The sender is stuck on a server that never answers, so nothing leaves the queue.
  {
    InstallEventContext context(SilentServerUrl() + m_path);
    for (int i = 0; i < 300; ++i) context.Report(Ins_Env, "mini", std::to_string(i));
    // Of 300 reports 43 are dropped without blocking the caller. The event being sent still
    // counts, as it stays queued until its request is done.
    EXPECT_EQ(context.Queue().Size(), 257u);
  }
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring facts = std::wstring(temp) + L"qor-exit-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
  // The exit is measured in a separate process, as this one has to go on running after it. The
  // probe gets the facts file, the server address and the number of events.
  const std::wstring command = L"\"" + BesideTestProgram(L"telemetry_probe.exe") + L"\" \"" + facts + L"\" report " +
                               Utf8ToWide(SilentServerUrl()) + L" 20";
  ASSERT_EQ(RunProgram(command), 0);
  std::map<std::string, std::string> values = ReadNameValueLines(facts);
  DeleteFileW(facts.c_str());
  EXPECT_EQ(values["queued"], "20");
  // The sender was inside a request that would last two seconds more, with 19 events behind it.
  ASSERT_FALSE(values["exit_ms"].empty());
  EXPECT_LE(std::stoi(values["exit_ms"]), 2000)
      << "the sender's shutdown at exit: one second of waiting, then it is ended";
  // Building and queueing 20 events: no network wait in it.
  EXPECT_LT(std::stoll(values["report_us"]), 500000);
}

}  // namespace
