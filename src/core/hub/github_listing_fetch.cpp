/*
 * Gathers what a GitHub listing shows: the README first, then the releases, each with its own
 * request. The two are treated differently when the server refuses. A README answer outside 200 to
 * 299 just leaves the README fields unset, while the same for releases throws. A request that
 * fails in transit or a body that does not parse throws in both cases. Decoding and filtering work
 * on data already fetched and make no requests.
 */
#include "core/hub/hub_http.h"

#include "base/text/http_status.h"
#include "base/text/utf8.h"

namespace tavro::hub {

namespace {

// Gives 0 to 63, or -1 for a character outside the alphabet. "=" gives -1 too, which is how
// strict_base64 refuses padding in the wrong place.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Strict standard base64: whole quads, "=" only as canonical padding, no stray bits.
std::optional<std::string> strict_base64(const std::string& text) {
  // Empty text passes this test and skips the loop, so it decodes to an empty string rather than
  // to nothing.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding counts only in the last two places of the last quad. Anywhere else "=" falls
      // through to base64_value and is refused.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++padding;
        continue;
      }
      if (padding > 0) return std::nullopt;  // data after padding
      v[k] = base64_value(c);
      if (v[k] < 0) return std::nullopt;
    }
    if (padding == 1 && text[i + 3] != '=') return std::nullopt;
    if (padding == 2 && (text[i + 2] != '=' || text[i + 3] != '=')) return std::nullopt;
    // Four 6-bit values make 24 bits. "TWE=" is 19, 22, 4 and padding, so n is 0x4D6100 and the
    // output is the two bytes 0x4D 0x61, "Ma". "TWF=" would give 0x4D6140, whose low byte is not
    // zero, and is refused below.
    const unsigned n = (unsigned(v[0]) << 18) | (unsigned(v[1]) << 12) | (unsigned(v[2]) << 6) | unsigned(v[3]);
    if (padding == 2 && (n & 0xFFFF) != 0) return std::nullopt;
    if (padding == 1 && (n & 0xFF) != 0) return std::nullopt;
    out += static_cast<char>((n >> 16) & 0xFF);
    if (padding < 2) out += static_cast<char>((n >> 8) & 0xFF);
    if (padding < 1) out += static_cast<char>(n & 0xFF);
  }
  return out;
}

std::vector<std::string> github_headers() { return {"User-Agent: tavro-hub", "Accept: application/vnd.github+json"}; }

}  // namespace

std::optional<std::string> decode_github_readme_content(const std::string& content) {
  std::string joined;
  joined.reserve(content.size());
  // strict_base64 has no value for a line feed, so wrapped content would be refused if these
  // stayed in. Other white space is kept and makes the decoding fail.
  for (char c : content)
    if (c != '\n') joined += c;
  auto bytes = strict_base64(joined);
  if (!bytes) return std::nullopt;
  return text::lossy_utf8(*bytes);
}

std::vector<types::HubGitHubRelease> filter_github_releases(const std::vector<types::GitHubReleaseResponse>& releases,
                                                            bool include_prereleases) {
  std::vector<types::HubGitHubRelease> out;
  for (const auto& r : releases) {
    if (r.draft) continue;
    if (r.prerelease && !include_prereleases) continue;
    types::HubGitHubRelease release;
    release.tag = r.tag_name;
    // Only an absent name falls back to the tag; a name that is present but empty stays empty.
    release.name = r.name.value_or(r.tag_name);
    release.body = r.body.value_or("");
    release.draft = r.draft;
    release.prerelease = r.prerelease;
    release.published_at = r.published_at;
    // The asset is filled by position, so this order must match the field order of the asset type.
    for (const auto& a : r.assets) release.assets.push_back({a.name, a.browser_download_url, a.size, a.updated_at});
    out.push_back(std::move(release));
  }
  return out;
}

types::HubGitHubRepoData fetch_github_listing_data(const HubSettings& settings, const std::string& repo_url,
                                                   bool include_prereleases) {
  GitHubRepo repo = parse_github_repo_url(repo_url);
  const std::string refusal = "Invalid GitHub repository URL: '" + repo_url + "'";
  // Both names pass path_segment here, so a refused one throws before the first request.
  const std::string base =
      settings.github_api + "/repos/" + path_segment(repo.owner, refusal) + "/" + path_segment(repo.name, refusal);

  types::HubGitHubRepoData data;
  data.owner = repo.owner;
  data.repo = repo.name;

  HubHttpAnswer readme;
  try {
    readme = hub_http_get(settings, base + "/readme", github_headers());
  } catch (const net::HttpSendError& e) {
    throw HubError(std::string("Failed to fetch GitHub README: ") + e.what());
  } catch (const net::HttpBodyError& e) {
    throw HubError(std::string("Failed to parse GitHub README response: ") + e.what());
  }
  if (readme.ok()) {
    types::GitHubReadmeResponse parsed;
    try {
      parsed = types::parse_github_readme_response(readme.body);
    } catch (const std::exception& e) {
      throw HubError(std::string("Failed to parse GitHub README response: ") + e.what());
    }
    data.readme_html_url = parsed.html_url;
    // With another encoding, or content that does not decode, the listing keeps the README's URL
    // but has no markdown.
    if (parsed.encoding && *parsed.encoding == "base64" && parsed.content)
      data.readme_markdown = decode_github_readme_content(*parsed.content);
  }

  HubHttpAnswer releases;
  try {
    // One page of at most 30 releases is read. Filtering happens afterwards, so fewer may remain
    // even when the repository has more.
    releases = hub_http_get(settings, base + "/releases?per_page=30", github_headers());
  } catch (const net::HttpSendError& e) {
    throw HubError(std::string("Failed to fetch GitHub releases: ") + e.what());
  } catch (const net::HttpBodyError& e) {
    throw HubError(std::string("Failed to parse GitHub releases response: ") + e.what());
  }
  if (!releases.ok()) throw HubError("GitHub releases request failed with status " + text::http_status_text(releases.status()));
  std::vector<types::GitHubReleaseResponse> listed;
  try {
    listed = types::read_github_release_list(releases.body);
  } catch (const std::exception& e) {
    throw HubError(std::string("Failed to parse GitHub releases response: ") + e.what());
  }
  data.releases = filter_github_releases(listed, include_prereleases);
  return data;
}

}  // namespace tavro::hub
