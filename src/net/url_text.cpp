/*
 * Checks URLs, reads their parameters and strips their secrets with Boost.URL's parser. Redaction
 * builds a new string from the parts that may be shown instead of cutting out the others.
 * Scrubbing goes from large patterns to small ones: the whole URL, its query, then single values,
 * since replacing a small piece first would stop the larger text from matching.
 */
#include "net/url_text.h"

#include "base/text/ascii.h"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <vector>

namespace tavro::net {

namespace {

constexpr std::string_view kRedacted = "[redacted]";
// Parameter values shorter than this are not secrets worth hiding ("3600"); replacing short
// values would mangle ordinary words.
constexpr std::size_t kShortestSecret = 8;

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  // An empty pattern matches at every position, so the loop would never end.
  if (what.empty()) return;
  std::size_t at = 0;
  while ((at = text.find(what, at)) != std::string::npos) {
    text.replace(at, what.size(), with);
    // Continues after the inserted text, so a replacement that contains the pattern is not matched
    // again.
    at += with.size();
  }
}

}  // namespace

std::optional<std::string> https_url_fault(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return parsed.error().message();
  // The empty text still counts as a fault: callers must test whether the optional holds a value,
  // not whether the text is empty.
  if (text::ascii_lower(parsed->scheme()) != "https") return std::string();
  return std::nullopt;
}

std::optional<std::string> url_query_value(std::string_view url, std::string_view name) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return std::nullopt;
  // The first match with a value wins: "a&a=2" gives "2" for "a", while "a=&a=2" gives an empty
  // text.
  for (auto param : parsed->params())
    if (param.has_value && param.key == name) return std::string(param.value);
  return std::nullopt;
}

std::string redact_url(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return std::string(url.substr(0, url.find_first_of("?#")));
  std::string out(parsed->scheme());
  out += ":";
  if (parsed->has_authority()) {
    out += "//";
    out += parsed->encoded_host_and_port();
  }
  out += parsed->encoded_path();
  return out;
}

std::string scrub_url_secrets(std::string text, std::string_view url) {
  if (url.empty()) return text;
  const std::string redacted = redact_url(url);
  if (redacted != url) replace_all(text, url, redacted);
  const std::size_t q = url.find('?');
  if (q == std::string_view::npos) return text;
  std::string_view query = url.substr(q + 1);
  query = query.substr(0, query.find('#'));
  if (!query.empty()) replace_all(text, query, kRedacted);
  // Each parameter value on its own, raw and decoded (a service may quote either).
  std::vector<std::string> values;
  auto parsed = boost::urls::parse_uri(url);
  if (parsed) {
    for (auto param : parsed->encoded_params()) {
      if (!param.has_value) continue;
      values.emplace_back(param.value.data(), param.value.size());
      values.push_back(param.value.decode());
    }
  }
  // Longest first: with values "abcdefgh" and "abcdefghij", replacing the shorter one first would
  // leave "ij" of the longer one in the text.
  std::sort(values.begin(), values.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const auto& v : values)
    if (v.size() >= kShortestSecret) replace_all(text, v, kRedacted);
  return text;
}

}  // namespace tavro::net
