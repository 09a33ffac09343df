/*
 * Decides whether a request is served, from its target and headers alone. Host and Origin are
 * checked first, then the token in the query, and last the session cookie together with proof that
 * the request comes from the server's own page. The parsing helpers return an empty string for a
 * missing value, which the comparison treats as no match.
 */
#include "shell/http/request_admission.h"

#include "platform/secure_random.h"
#include "shell/asset_server.h"

namespace tavro::http {

namespace http = boost::beast::http;

namespace {

// Returns the first match: "/App.html?x=1&token=T" is cut into "x=1" and "token=T" and gives "T".
// Only the value is percent-decoded, and a pair without "=" is skipped.
std::string query_param(std::string_view target, std::string_view name) {
  auto q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return text::percent_decode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

std::string cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    auto semi = header.find(';');
    std::string_view part = header.substr(0, semi);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    auto eq = part.find('=');
    if (eq != std::string_view::npos && part.substr(0, eq) == name) return std::string(part.substr(eq + 1));
    if (semi == std::string_view::npos) break;
    header.remove_prefix(semi + 1);
  }
  return {};
}

// An empty secret admits nobody, and the constant-time comparison keeps timing from showing how
// much of a guess was right.
bool matches(const std::string& presented, const std::string& secret) {
  return !secret.empty() && !presented.empty() && platform::constant_time_equals(presented, secret);
}

}  // namespace

std::string session_cookie_name(unsigned short port) { return "tavro_shell_" + std::to_string(port); }

std::string session_cookie(const TransportSecrets& secrets) {
  return session_cookie_name(secrets.port) + "=" + secrets.cookie_secret + "; Path=/; HttpOnly; SameSite=Strict";
}

std::string transport_origin(unsigned short port) { return "http://127.0.0.1:" + std::to_string(port); }

Admission admit_request(const TransportSecrets& secrets, std::string_view target, const http::fields& headers,
                        bool websocket_upgrade) {
  const std::string port = ":" + std::to_string(secrets.port);
  const std::string_view host = headers[http::field::host];
  // The port is part of the match: for port 8080, "localhost:8080" passes and a bare "localhost"
  // does not. A missing Host reads as empty and is refused.
  if (host != "127.0.0.1" + port && host != "localhost" + port) return Admission::Refused;
  const std::string_view origin = headers[http::field::origin];
  const bool own_origin = origin == transport_origin(secrets.port);
  if (!origin.empty() && !own_origin) return Admission::Refused;

  // Comes after the host and origin checks, so even the right token does not admit a page of
  // another origin.
  if (matches(query_param(target, "token"), secrets.token)) return Admission::ByToken;

  if (!matches(cookie_value(headers[http::field::cookie], session_cookie_name(secrets.port)), secrets.cookie_secret))
    return Admission::Refused;
  if (own_origin) return Admission::ByCookie;
  if (!websocket_upgrade && origin.empty() && headers["Sec-Fetch-Site"] == "same-origin") return Admission::ByCookie;
  return Admission::Refused;
}

}  // namespace tavro::http
