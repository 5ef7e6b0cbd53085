// The loopback HTTP test peer the test command starts: its address and what it recorded.
#include "test_http_server.h"

#include <windows.h>

#include <cstdlib>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "net/http_client.h"
#include "util/file_utils.h"
#include "util/json_utils.h"
#include "util/string_utils.h"

namespace {

// The program's start-up initialises libcurl once; the test programs do the same.
class CurlEnvironment : public testing::Environment {
 public:
  void SetUp() override { curl_global_init(CURL_GLOBAL_ALL); }
  void TearDown() override { curl_global_cleanup(); }
};

const auto* const kCurlEnvironment = testing::AddGlobalTestEnvironment(new CurlEnvironment);

std::string PortFrom(const char* variable) {
  char port[16] = {};
  const DWORD length = GetEnvironmentVariableA(variable, port, sizeof port);
  if (length == 0 || length >= sizeof port) return {};
  return port;
}

}  // namespace

bool PeersRequired() { return !PortFrom("QOR_TEST_REQUIRE_PEERS").empty(); }

std::string TestServerUrl() {
  const std::string port = PortFrom("QOR_TEST_HTTP_PORT");
  return port.empty() ? std::string() : "http://127.0.0.1:" + port;
}

std::string SilentServerUrl() {
  const std::string port = PortFrom("QOR_TEST_SILENT_PORT");
  return port.empty() ? std::string() : "http://127.0.0.1:" + port;
}

std::string TlsServerUrl(const char* portVariable) {
  // By name: a certificate names a host, and the check of the name is part of what is tested.
  const std::string port = PortFrom(portVariable);
  return port.empty() ? std::string() : "https://localhost:" + port;
}

Json::Value RecordedRequests() {
  CHttpOperEx client;
  EXPECT_TRUE(client.GetHttp(TestServerUrl() + "/requests", ""));
  return ParseJson(client.responseBody);
}

Json::Value RequestsWith(const std::string& marker) {
  Json::Value matching(Json::arrayValue);
  for (const Json::Value& request : RecordedRequests()) {
    if (request["path"].asString().find(marker) != std::string::npos) matching.append(request);
  }
  return matching;
}

Json::Value CollectedEvents(const std::string& sessionId) {
  Json::Value events(Json::arrayValue);
  for (const Json::Value& request : RequestsWith("/collector")) {
    const std::optional<Json::Value> body = TryParseJson(request["body"].asString());
    if (body && body->isObject() && (*body)["session_id"].asString() == sessionId) events.append(*body);
  }
  return events;
}

std::wstring ReleaseServerFolder() { return GetModuleFolderW() + L"..\\www\\"; }

std::vector<ReleaseServerRequest> ReleaseServerRequests(const std::string& marker) {
  // nginx's default log line: ADDRESS - - [TIME] "REQUEST" STATUS BYTES "REFERER" "AGENT"
  std::string log;
  ReadWholeFile(GetModuleFolderW() + L"..\\nginx\\logs\\access.log", log);
  std::vector<ReleaseServerRequest> requests;
  for (const std::string& line : SplitA(log, "\n")) {
    const size_t open = line.find('"');
    const size_t close = open == std::string::npos ? std::string::npos : line.find('"', open + 1);
    if (close == std::string::npos) continue;
    ReleaseServerRequest request;
    request.request = line.substr(open + 1, close - open - 1);
    if (request.request.find(marker) == std::string::npos) continue;
    request.status = std::atoi(line.c_str() + close + 1);
    const size_t bytes = line.find(' ', close + 2);
    request.sent = bytes == std::string::npos ? -1 : std::atoll(line.c_str() + bytes + 1);
    requests.push_back(request);
  }
  return requests;
}
