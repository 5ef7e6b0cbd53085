// The loopback HTTP test peer the test command starts: its address and what it recorded.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

// "http://127.0.0.1:<port>" from QOR_TEST_HTTP_PORT, or "" when the peer is not running.
std::string TestServerUrl();
// "https://localhost:<port>" of the listener whose port the environment variable holds: the
// release server (QOR_TEST_HTTPS_PORT, certificate from the test CA), a self-signed server
// (QOR_TEST_SELFSIGNED_PORT) and one whose certificate names another host (QOR_TEST_WRONGHOST_PORT).
// "" when the variable is not set.
std::string TlsServerUrl(const char* portVariable);
// "http://127.0.0.1:<port>" of a listener that accepts connections and never answers
// (QOR_TEST_SILENT_PORT), or "".
std::string SilentServerUrl();
// Every request the peer has recorded, oldest first, as a JSON array of
// {"method", "path", "headers": [[name, value], ...], "body"}.
Json::Value RecordedRequests();
// The recorded requests whose path contains the marker.
Json::Value RequestsWith(const std::string& marker);

// The install events the peer collected from the session, oldest first: each a parsed event body.
// The test build sends its events to the peer's fixed collector port ("/collector").
Json::Value CollectedEvents(const std::string& sessionId);

// A request the release server (nginx) answered, from its access log.
struct ReleaseServerRequest {
  std::string request;  // "GET /path?query HTTP/1.1"
  int status = 0;
  long long sent = 0;   // body bytes sent
};
// The release server's requests whose request line contains marker, oldest first.
std::vector<ReleaseServerRequest> ReleaseServerRequests(const std::string& marker);
// The folder the release server serves ("www" beside the test programs' folder), with a
// trailing backslash.
std::wstring ReleaseServerFolder();

// Whether a missing peer is a failure: under the test command, which starts every peer and sets
// QOR_TEST_REQUIRE_PEERS. A test program started by hand skips the tests whose peer is missing.
bool PeersRequired();

// Ends the current test when the peer behind url is not running (url empty): a failure under the
// test command, a skip otherwise.
#define REQUIRE_PEER(url, what)                                 \
  if ((url).empty()) {                                          \
    if (PeersRequired()) GTEST_FAIL() << what << " is not set"; \
    GTEST_SKIP() << what << " is not set";                      \
  }

// The same for the HTTP test peer.
#define REQUIRE_TEST_SERVER() REQUIRE_PEER(TestServerUrl(), "QOR_TEST_HTTP_PORT")
