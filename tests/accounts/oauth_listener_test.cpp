/*
 * Tests the loopback callback listener, first the parsing of a single request line and then the
 * whole wait over real sockets. The fixture finds a run of free ports; a test binds a listener
 * there, notes its port and moves it into a wait on another thread. The test's own thread then
 * plays the browser with send_request and SilentPeer. The outcome comes back through a future as
 * text that starts with "code:" or "error:".
 */
#include "accounts/loopback_peer.h"
#include "core/accounts/oauth_listener.h"
#include "commands/surface/command_call.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using accounts::CallbackRequest;
using accounts::CallbackWait;
using accounts::parse_callback_line;
using testing::send_request;

// The state is compared as text: the port named in it is not the one the listeners below are bound
// to, and their callbacks still succeed.
const std::string kState = "port=8081;nonce=0123456789abcdef0123456789abcdef";

// The target goes into the request unescaped. A raw kState still works as a query value, although
// it contains "=" and ";".
std::string get(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

// Without a line end, find returns npos and the whole answer is kept, so an empty answer stays
// empty.
std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

TEST(OAuthCallbackLine, TakesTheCodeAndStateOfACallbackOnly) {
  struct Case {
    std::string line;
    bool callback;
    std::string code;
    std::optional<std::string> state;
  };
  // Both %2B and a plain + give a plus sign, an incomplete escape such as "50%" stays as it is,
  // and the first of two codes wins. The paths "/" and "/auth/callback" count, the method must be
  // an upper-case GET, and a code has to be present, though it may be empty. Bytes that are not
  // UTF-8 drop a state (%FF) but make the whole line no callback when they are in the code
  // (%C3%28).
  const std::vector<Case> cases = {
      {"GET /auth/callback?code=abc&state=s HTTP/1.1", true, "abc", "s"},
      {"GET /?code=abc&state=s HTTP/1.1", true, "abc", "s"},
      {"GET /auth/callback?state=s&code=abc HTTP/1.1", true, "abc", "s"},
      {"GET /auth/callback?code=&state=s HTTP/1.1", true, "", "s"},
      {"GET /auth/callback?code=a%2Bb&state=s HTTP/1.1", true, "a+b", "s"},
      {"GET /auth/callback?code=a+b&state=s HTTP/1.1", true, "a+b", "s"},
      {"GET /auth/callback?code=50%&state=s HTTP/1.1", true, "50%", "s"},
      {"GET /auth/callback?code=x&code=y&state=s HTTP/1.1", true, "x", "s"},
      {"GET /auth/callback?code=x&state=port%3D8081%3Bnonce%3Dab HTTP/1.1", true, "x", "port=8081;nonce=ab"},
      {"GET /auth/callback?code=x HTTP/1.1", true, "x", std::nullopt},
      {"GET /auth/callback?code=x&state=%FF HTTP/1.1", true, "x", std::nullopt},
      {"GET /favicon.ico HTTP/1.1", false, "", std::nullopt},
      {"POST /auth/callback?code=abc&state=s HTTP/1.1", false, "", std::nullopt},
      {"get /auth/callback?code=abc&state=s HTTP/1.1", false, "", std::nullopt},
      {"GET /auth/callback/?code=abc&state=s HTTP/1.1", false, "", std::nullopt},
      {"GET /auth/callback?error=access_denied&state=s HTTP/1.1", false, "", std::nullopt},
      {"GET /auth/callback HTTP/1.1", false, "", std::nullopt},
      {"GET /auth/callback?code=%C3%28&state=s HTTP/1.1", false, "", std::nullopt},
      {"GET", false, "", std::nullopt},
  };
  for (const auto& c : cases) {
    const CallbackRequest r = parse_callback_line(c.line + "\r\n");
    EXPECT_EQ(r.kind == CallbackRequest::Kind::Callback, c.callback) << c.line;
    // For a line that is no callback, the code and state are left unchecked.
    if (!c.callback) continue;
    EXPECT_EQ(r.code, c.code) << c.line;
    EXPECT_EQ(r.state, c.state) << c.line;
  }
}

class OAuthListenerTest : public ::testing::Test {
 protected:
  // googletest builds a new fixture for each test, so each one searches for its own run of ports.
  std::uint16_t first = testing::free_port_run(accounts::kCallbackPortCount);

  // Runs the wait on a thread of its own; the future holds the code or the failure text.
  std::future<std::string> wait_on(accounts::OAuthListener listener, CallbackWait wait = {}) {
    // The listener is moved into the lambda, which is mutable so that it can be moved on into the
    // wait. The async policy guarantees a separate thread; the returned future's destructor blocks
    // until that thread has ended.
    return std::async(std::launch::async, [listener = std::move(listener), wait]() mutable {
      try {
        return "code:" + accounts::wait_for_oauth_callback(std::move(listener), kState, wait);
      } catch (const accounts::AccountError& e) {
        return std::string("error:") + e.what();
      }
    });
  }
};

TEST_F(OAuthListenerTest, BindsTheFirstFreePortOfFive) {
  // With the first port held, the listener has to settle on the next one.
  testing::PortHolder held(first);
  auto listener = accounts::bind_oauth_listener(first);
  EXPECT_EQ(listener.port, first + 1);
}

TEST_F(OAuthListenerTest, AllPortsTakenIsTheBindText) {
  std::vector<std::unique_ptr<testing::PortHolder>> held;
  // The holders keep the whole range taken for the rest of the test, so the text must name both
  // ends: for a first port of 28638 it reads 28638-28642.
  for (int i = 0; i < accounts::kCallbackPortCount; ++i) held.push_back(std::make_unique<testing::PortHolder>(first + i));
  try {
    accounts::bind_oauth_listener(first);
    FAIL() << "bound";
  } catch (const accounts::AccountError& e) {
    EXPECT_EQ(std::string(e.what()), "Failed to bind to any port (" + std::to_string(first) + "-" + std::to_string(first + 4) +
                                         "). Please make sure these ports are available.");
  }
}

TEST_F(OAuthListenerTest, StrayRequestsAndAWrongStateAreAnsweredAndTheWaitGoesOn) {
  auto listener = accounts::bind_oauth_listener(first);
  // The port is noted before the listener is moved into the wait.
  const std::uint16_t port = listener.port;
  CallbackWait wait;
  wait.request_time_limit = 1s;
  auto result = wait_on(std::move(listener), wait);

  const std::string waiting = send_request(port, get("/favicon.ico"));
  EXPECT_EQ(waiting, accounts::oauth_page("HTTP/1.1 400 Bad Request", "Waiting For OAuth Callback",
                                          "This callback is not valid yet. Please return to the sign-in window and try again."))
      << "the exact bytes: status line, one header, blank line, the page; no Content-Length";
  // rfind with position 0 matches only at the start, so this is a prefix check.
  EXPECT_EQ(waiting.rfind("HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><head><title>", 0), 0u);
  EXPECT_NE(waiting.find("<style>body{font-family:system-ui;"), std::string::npos);
  EXPECT_EQ(status_line(send_request(port, "POST /auth/callback?code=c&state=" + kState + " HTTP/1.1\r\n\r\n")),
            "HTTP/1.1 400 Bad Request");
  {
    testing::SilentPeer preconnect(port);  // a browser's speculative connection that sends nothing
    ASSERT_TRUE(preconnect.connected());
    // The silent connection is still open while this request is sent, and the answer must arrive
    // all the same.
    const std::string mismatch = send_request(port, get("/auth/callback?code=c&state=port%3D1%3Bnonce%3Dx"));
    EXPECT_EQ(status_line(mismatch), "HTTP/1.1 400 Bad Request");
    EXPECT_NE(mismatch.find("<title>OAuth State Mismatch</title>"), std::string::npos);
    EXPECT_NE(mismatch.find("Security validation failed. Please close this tab and retry sign-in from the app."), std::string::npos);
  }
  // The state decodes to kState and %2B to a plus sign, so the wait ends with "the+code".
  const std::string success = send_request(port, get("/auth/callback?code=the%2Bcode&state=port%3D8081%3Bnonce%3D0123456789abcdef0123456789abcdef"));
  EXPECT_EQ(success, accounts::oauth_page("HTTP/1.1 200 OK", "\xE2\x9C\x93 Success!", "You can close this tab and return to Tavro."));
  // Readiness is asserted before get(), so a wait that runs too long is reported as a failure.
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(result.get(), "code:the+code");
  EXPECT_EQ(send_request(port, get("/auth/callback?code=again&state=" + kState)), "") << "the listener is closed after its callback";
}

TEST_F(OAuthListenerTest, ASilentConnectionIsDroppedAfterItsTimeLimit) {
  auto listener = accounts::bind_oauth_listener(first);
  const std::uint16_t port = listener.port;
  CallbackWait wait;
  wait.request_time_limit = 300ms;
  auto result = wait_on(std::move(listener), wait);
  testing::SilentPeer silent(port);
  // Sleeps past the 300 ms limit, so the silent connection has run out of time before the callback
  // is sent.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(result.wait_for(0s), std::future_status::timeout) << "a silent peer does not end the sign-in";
  EXPECT_EQ(status_line(send_request(port, get("/?code=ok&state=" + kState))), "HTTP/1.1 200 OK");
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(result.get(), "code:ok");
}

TEST_F(OAuthListenerTest, SilentConnectionsDoNotHoldUpTheCallback) {
  auto listener = accounts::bind_oauth_listener(first);
  const std::uint16_t port = listener.port;
  CallbackWait wait;
  wait.request_time_limit = 2s;
  auto result = wait_on(std::move(listener), wait);
  // Another local process opens 16 connections and sends nothing on them; one after the other
  // they would hold the browser's callback for 32 s.
  std::vector<std::unique_ptr<testing::SilentPeer>> silent;
  // The vector keeps the peers connected until the test ends.
  for (int i = 0; i < 16; ++i) silent.push_back(std::make_unique<testing::SilentPeer>(port));
  auto callback = std::async(std::launch::async, [port] { return status_line(send_request(port, get("/?code=ok&state=" + kState))); });
  // Ten seconds lies well above the 2 s limit of one connection and well below the 32 s that
  // sixteen would take in turn.
  ASSERT_EQ(callback.wait_for(10s), std::future_status::ready) << "the callback waited behind the silent connections";
  EXPECT_EQ(callback.get(), "HTTP/1.1 200 OK");
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(result.get(), "code:ok");
}

TEST_F(OAuthListenerTest, TimeOutAndCancelEndTheWaitAndCloseTheListener) {
  {
    // The inner block ends the first wait and its future before the same port is bound again
    // below.
    auto listener = accounts::bind_oauth_listener(first);
    CallbackWait wait;
    wait.timeout = 300ms;
    auto result = wait_on(std::move(listener), wait);
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(result.get(), "error:Timed out waiting for OAuth callback.");
  }
  std::atomic<bool> closing{false};
  auto listener = accounts::bind_oauth_listener(first);
  EXPECT_EQ(listener.port, first) << "the timed-out listener let its port go";
  CallbackWait wait;
  // The wait asks this function whether to stop. `closing` is declared before `result`, so it
  // outlives the thread that reads it.
  wait.cancelled = [&closing] { return closing.load(); };
  auto result = wait_on(std::move(listener), wait);
  closing = true;
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(result.get(), std::string("error:") + accounts::kSignInCancelledText);
}

}  // namespace
}  // namespace tavro
