/*
 * Reads the sign-in service's credential with its nested user, and writes that credential and the
 * Google token results as ordered JSON. The credential's reader and writer use the same keys, so
 * what was read goes back out under the names it came in with. Only keys named in the field tables
 * reach the records, so a new key in the answer needs a table entry, a member and a line in the
 * writer.
 */
#include "types/github_sign_in.h"

namespace tavro::types {

namespace {

using U = GitHubUser;
constexpr json::Field<U> kUserFields[] = {
    json::required<&U::id>("id"),
    json::required<&U::login>("login"),
    json::required<&U::name>("name"),
    json::optional_element<&U::email>("email"),
    json::required<&U::avatar_url>("avatar_url"),
};

using C = GitHubCredential;
// Key styles differ by level: "accessToken" here, but "avatar_url" inside the user. Both spellings
// are part of the format and must match the writers below.
constexpr json::Field<C> kCredentialFields[] = {
    json::required<&C::jwt>("jwt"),
    json::required<&C::access_token>("accessToken"),
    json::required<&C::user>("user"),
};

}  // namespace

GitHubCredential parse_github_credential(std::string_view text) { return json::read_from_text<GitHubCredential>(text); }
GitHubUser parse_github_user(std::string_view text) { return json::read_from_text<GitHubUser>(text); }

OrderedJson write_github_user(const GitHubUser& u) {
  OrderedJson j = OrderedJson::object();
  j["id"] = u.id;
  j["login"] = u.login;
  j["name"] = u.name;
  j["email"] = or_null(u.email);
  j["avatar_url"] = u.avatar_url;
  return j;
}

OrderedJson write_github_credential(const GitHubCredential& c) {
  OrderedJson j = OrderedJson::object();
  j["jwt"] = c.jwt;
  j["accessToken"] = c.access_token;
  j["user"] = write_github_user(c.user);
  return j;
}

OrderedJson write_google_token_set(const GoogleTokenSet& t) {
  OrderedJson j = OrderedJson::object();
  j["idToken"] = t.id_token;
  j["accessToken"] = t.access_token;
  j["refreshToken"] = or_null(t.refresh_token);
  return j;
}

// Has no "refreshToken" key at all, whereas the full token set writes that key as null when there
// is none.
OrderedJson write_google_refreshed_tokens(const GoogleRefreshedTokens& t) {
  OrderedJson j = OrderedJson::object();
  j["idToken"] = t.id_token;
  j["accessToken"] = t.access_token;
  return j;
}

}  // namespace tavro::types

namespace tavro::json {

const RecordSpec<types::GitHubUser>& RecordTraits<types::GitHubUser>::spec() {
  static const RecordSpec<types::GitHubUser> spec{"GitHubUser", types::kUserFields};
  return spec;
}
const RecordSpec<types::GitHubCredential>& RecordTraits<types::GitHubCredential>::spec() {
  static const RecordSpec<types::GitHubCredential> spec{"GitHubCredential", types::kCredentialFields};
  return spec;
}

}  // namespace tavro::json
