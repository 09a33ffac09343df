/*
 * Splits a repository web address into owner and name for two hosting services. Both public
 * parsers go through one helper that checks the host and throws HubError on a mismatch or a
 * missing part; one returns the pair, the other joins it as owner/name.
 */
#include "core/hub/hub_service.h"

#include "base/text/ascii.h"
#include "base/text/utf8.h"

#include <utility>

namespace tavro::hub {

namespace {

struct RepoPieces {
  std::string owner;
  std::string name;
};

// The owner and name of a repository URL on `host` (or "www." + host), with the two texts of
// its service.
RepoPieces repo_pieces(const std::string& url, const std::string& host, const std::string& service) {
  std::string rest(text::trim_unicode_space(url));
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.rfind("https://", 0) == 0) rest.erase(0, 8);
  else if (rest.rfind("http://", 0) == 0) rest.erase(0, 7);

  std::vector<std::string> pieces;
  std::size_t start = 0;
  // An empty text still yields one empty piece, so front() below has an element. For
  // HOST/acme/tool/tree/main the pieces are HOST, acme, tool, tree and main.
  for (;;) {
    const std::size_t slash = rest.find('/', start);
    pieces.push_back(rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  const std::string first = text::ascii_lower(pieces.front());
  if (first != host && first != "www." + host)
    throw HubError("Only " + host + " repository URLs are supported, got '" + url + "'");
  // Pieces after the third are ignored. HOST//tool gives an empty second piece and is refused.
  if (pieces.size() < 3 || pieces[1].empty() || pieces[2].empty())
    throw HubError("Invalid " + service + " repository URL: '" + url + "'");
  return {pieces[1], pieces[2]};
}

}  // namespace

GitHubRepo parse_github_repo_url(const std::string& url) {
  RepoPieces p = repo_pieces(url, kGithubWebHost, "GitHub");
  return {std::move(p.owner), std::move(p.name)};
}

std::string parse_huggingface_repo_url(const std::string& url) {
  RepoPieces p = repo_pieces(url, kHuggingfaceWebHost, "Hugging Face");
  return p.owner + "/" + p.name;
}

}  // namespace tavro::hub
