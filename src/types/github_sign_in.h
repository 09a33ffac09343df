// Sign-in records: the maker's sign-in service's answer to the GitHub code exchange and session
// refresh (returned to the page unchanged), and the Google token results. The token fields are
// opaque texts passed through; nothing here logs or stores them.
#pragma once

#include "types/record_writer.h"

#include "json/record_reader.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavro::types {

struct GitHubUser {
  std::string id;  // carried as text; a number is refused
  std::string login;
  std::string name;
  std::optional<std::string> email;
  std::string avatar_url;
  bool operator==(const GitHubUser&) const = default;
};

struct GitHubCredential {
  std::string jwt;           // the sign-in service's session token
  std::string access_token;  // the GitHub access token
  GitHubUser user;
  bool operator==(const GitHubCredential&) const = default;
};

struct GoogleTokenSet {
  std::string id_token;
  std::string access_token;
  std::optional<std::string> refresh_token;
};

struct GoogleRefreshedTokens {
  std::string id_token;
  std::string access_token;
};

// Readers of the answer's whole text; each throws json::ReadError.
GitHubCredential parse_github_credential(std::string_view text);
GitHubUser parse_github_user(std::string_view text);

// Every key always, in declaration order; nones as null.
OrderedJson write_github_credential(const GitHubCredential& credential);
OrderedJson write_github_user(const GitHubUser& user);
OrderedJson write_google_token_set(const GoogleTokenSet& tokens);
OrderedJson write_google_refreshed_tokens(const GoogleRefreshedTokens& tokens);

}  // namespace tavro::types

namespace tavro::json {

template <>
struct RecordTraits<types::GitHubUser> {
  static const RecordSpec<types::GitHubUser>& spec();
};
template <>
struct RecordTraits<types::GitHubCredential> {
  static const RecordSpec<types::GitHubCredential>& spec();
};

}  // namespace tavro::json
