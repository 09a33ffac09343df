// The one-shot loopback listener of a browser sign-in: bound on 127.0.0.1 at the first free port
// of five, it waits for the browser's forwarded callback, checks the state and hands back the
// authorization code. Connections are served side by side (a bounded number at once), each of
// which must send its request within a short time limit of its own; one that sends nothing, or
// something that is no callback, gets its answer (or is dropped) and the wait goes on, so neither a
// browser's preconnect nor stray or silent local connections can end or hold up a sign-in.
#pragma once

#include "core/accounts/account_error.h"
#include "platform/process/unique_fd.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::accounts {

inline constexpr std::uint16_t kFirstCallbackPort = 8080;
inline constexpr int kCallbackPortCount = 5;

struct OAuthListener {
  process::UniqueFd socket;
  std::uint16_t port = 0;
};

// Binds 127.0.0.1 at `first_port`, then the next four; throws AccountError with
// "Failed to bind to any port (8080-8084). Please make sure these ports are available." (naming the
// range tried) when none binds.
OAuthListener bind_oauth_listener(std::uint16_t first_port = kFirstCallbackPort);

struct CallbackWait {
  std::chrono::milliseconds timeout{std::chrono::seconds(180)};
  // How long one connection may take to send its request line and headers.
  std::chrono::milliseconds request_time_limit{std::chrono::seconds(5)};
  // Looked at every 100 ms; true ends the wait with the cancel text.
  std::function<bool()> cancelled;
  // Looked at as often; true ends the wait with the withdrawn text (the user cancelled this
  // sign-in or started another).
  std::function<bool()> withdrawn;
};

inline constexpr const char* kSignInCancelledText = "Sign-in cancelled: the application is closing.";
inline constexpr const char* kSignInWithdrawnText = "Sign-in cancelled.";

// Waits for the callback whose state equals `expected_state` byte for byte and answers the
// authorization code (possibly empty). The listener is closed when this returns, in every outcome.
// Throws AccountError with "Timed out waiting for OAuth callback.", "Failed to accept OAuth
// callback: ...", the cancel text or the withdrawn text.
std::string wait_for_oauth_callback(OAuthListener listener, const std::string& expected_state, const CallbackWait& wait);

// The callback's parts, read from a request line ("GET /auth/callback?code=..&state=.. HTTP/1.1").
struct CallbackRequest {
  enum class Kind { NotACallback, Callback } kind = Kind::NotACallback;
  std::string code;
  std::optional<std::string> state;  // absent when missing or not UTF-8
};
CallbackRequest parse_callback_line(std::string_view request_line);

// The whole answer sent for one connection: status line, the one header, a blank line, the page.
std::string oauth_page(std::string_view status_line, std::string_view title, std::string_view message);

}  // namespace tavro::accounts
