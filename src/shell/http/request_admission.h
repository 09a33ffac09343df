// Which requests the loopback test transport serves. A request shows the per-run token in its
// query, or carries the session cookie that a page opened with the token received. The cookie is
// named for this server's port and holds a secret of its own (browsers send cookies to every
// port of a host), and it counts only on requests that come from this server's own page: with
// the page's Origin, or, where browsers send no Origin (same-origin loads), with
// "Sec-Fetch-Site: same-origin". A WebSocket always needs the Origin. Browser requests from any
// other origin, and requests naming another host, are refused.
#pragma once

#include <boost/beast/http/fields.hpp>

#include <string>
#include <string_view>

namespace tavro::http {

enum class Admission { Refused, ByToken, ByCookie };

struct TransportSecrets {
  unsigned short port = 0;
  std::string token;
  std::string cookie_secret;
};

// "tavro_shell_<port>"
std::string session_cookie_name(unsigned short port);
// The Set-Cookie value for a page opened with the token.
std::string session_cookie(const TransportSecrets& secrets);
// "http://127.0.0.1:<port>"
std::string transport_origin(unsigned short port);

Admission admit_request(const TransportSecrets& secrets, std::string_view target,
                        const boost::beast::http::fields& headers, bool websocket_upgrade);

}  // namespace tavro::http
