// Which requests the loopback test transport admits: the token in the query, or the session
// cookie only from the transport's own page.
#include "shell/http/request_admission.h"

#include <gtest/gtest.h>

#include <boost/beast/http/fields.hpp>

namespace tavro::http {
namespace {

namespace http = boost::beast::http;

TEST(RequestAdmission, TokenOrCookieFromTheOwnPageOnly) {
  // The port is part of what is checked: it must agree with the Host header, the Origin header and
  // the cookie's name. Token and cookie values differ, so that one offered in place of the other
  // can be told apart.
  const TransportSecrets secrets{4321, "tok-0123456789abcdef", "cookie-0123456789abcdef"};
  const std::string own = "http://127.0.0.1:4321";
  // Browsers do not keep cookies apart by port, so the name carries it and two transports on one
  // machine do not overwrite each other's cookie.
  const std::string cookie = "tavro_shell_4321=cookie-0123456789abcdef";
  struct Case {
    const char* what;
    // An empty host, origin, cookie or fetch_site means that the header is not sent at all, rather
    // than sent empty.
    std::string target, host, origin, cookie, fetch_site;
    bool upgrade;
    Admission expected;
  };
  // A token is enough without an Origin, but the Host must be a loopback name with the right port,
  // and an Origin that is present must be the transport's own. A cookie needs proof of where the
  // request came from: the own Origin, or Sec-Fetch-Site "same-origin" on a plain request. An
  // upgrade with a cookie is refused without an Origin, whatever Sec-Fetch-Site says. The wrong
  // token differs from the right one only in its last character.
  const Case cases[] = {
      {"token in the query", "/App.html?token=tok-0123456789abcdef", "127.0.0.1:4321", "", "", "", false, Admission::ByToken},
      {"token, localhost host", "/x?a=1&token=tok-0123456789abcdef", "localhost:4321", "", "", "", false, Admission::ByToken},
      {"token from the own page", "/__ipc?token=tok-0123456789abcdef", "127.0.0.1:4321", own, "", "", true, Admission::ByToken},
      {"wrong token", "/App.html?token=tok-0123456789abcdee", "127.0.0.1:4321", "", "", "", false, Admission::Refused},
      {"empty token", "/App.html?token=", "127.0.0.1:4321", "", "", "", false, Admission::Refused},
      {"nothing", "/App.html", "127.0.0.1:4321", "", "", "", false, Admission::Refused},
      {"token, foreign origin", "/App.html?token=tok-0123456789abcdef", "127.0.0.1:4321", "http://evil.example", "", "", false, Admission::Refused},
      {"token, other port's origin", "/App.html?token=tok-0123456789abcdef", "127.0.0.1:4321", "http://127.0.0.1:4322", "", "", false, Admission::Refused},
      {"token, foreign host", "/App.html?token=tok-0123456789abcdef", "evil.example:4321", "", "", "", false, Admission::Refused},
      {"token, other port in host", "/App.html?token=tok-0123456789abcdef", "127.0.0.1:80", "", "", "", false, Admission::Refused},
      {"cookie with the own origin", "/__ipc", "127.0.0.1:4321", own, cookie, "", true, Admission::ByCookie},
      {"cookie, same-origin load", "/__asset/x.png", "127.0.0.1:4321", "", cookie, "same-origin", false, Admission::ByCookie},
      {"cookie among others", "/assets/app.js", "127.0.0.1:4321", "", "a=b; " + cookie + "; c=d", "same-origin", false, Admission::ByCookie},
      {"cookie without any origin", "/__test/state", "127.0.0.1:4321", "", cookie, "", false, Admission::Refused},
      {"cookie, same-site page of another port", "/__test/state", "127.0.0.1:4321", "", cookie, "same-site", false, Admission::Refused},
      {"cookie, typed address", "/App.html", "127.0.0.1:4321", "", cookie, "none", false, Admission::Refused},
      {"cookie socket without origin", "/__ipc", "127.0.0.1:4321", "", cookie, "same-origin", true, Admission::Refused},
      {"cookie of another port", "/__ipc", "127.0.0.1:4321", own, "tavro_shell_4322=cookie-0123456789abcdef", "", true, Admission::Refused},
      {"old cookie name", "/__ipc", "127.0.0.1:4321", own, "tavro_shell_token=cookie-0123456789abcdef", "", true, Admission::Refused},
      {"token as the cookie", "/__ipc", "127.0.0.1:4321", own, "tavro_shell_4321=tok-0123456789abcdef", "", true, Admission::Refused},
      {"cookie, foreign origin", "/__ipc", "127.0.0.1:4321", "http://evil.example", cookie, "", true, Admission::Refused},
  };
  for (const auto& c : cases) {
    http::fields headers;
    if (!c.host.empty()) headers.set(http::field::host, c.host);
    if (!c.origin.empty()) headers.set(http::field::origin, c.origin);
    if (!c.cookie.empty()) headers.set(http::field::cookie, c.cookie);
    if (!c.fetch_site.empty()) headers.set("Sec-Fetch-Site", c.fetch_site);
    EXPECT_EQ(admit_request(secrets, c.target, headers, c.upgrade), c.expected) << c.what;
  }
  // The name and value are those of the accepted cookie above, so what the browser stores is what
  // admit_request looks for. SameSite does not tell ports apart, which is why the "same-site" row
  // has to be refused by admission itself.
  EXPECT_EQ(session_cookie(secrets), "tavro_shell_4321=cookie-0123456789abcdef; Path=/; HttpOnly; SameSite=Strict");
}

}  // namespace
}  // namespace tavro::http
