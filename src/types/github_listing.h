// The GitHub REST API's README and release-list answers, and the listing record that
// fetch_github_listing_data answers with the releases its filter lets through.
#pragma once

#include "types/record_writer.h"

#include "json/record_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::types {

struct GitHubReadmeResponse {
  std::optional<std::string> content;   // in the encoding `encoding` names
  std::optional<std::string> encoding;  // "base64" is the one the listing decodes
  std::optional<std::string> html_url;
  bool operator==(const GitHubReadmeResponse&) const = default;
};

struct GitHubReleaseAssetResponse {
  std::string name;
  std::string browser_download_url;
  std::uint64_t size = 0;
  std::optional<std::string> updated_at;
  bool operator==(const GitHubReleaseAssetResponse&) const = default;
};

struct GitHubReleaseResponse {
  std::string tag_name;
  std::optional<std::string> name;
  std::optional<std::string> body;
  bool draft = false;
  bool prerelease = false;
  std::optional<std::string> published_at;
  std::vector<GitHubReleaseAssetResponse> assets;
  bool operator==(const GitHubReleaseResponse&) const = default;
};

// One listed release and one of its files, as the page receives them.
struct HubGitHubReleaseAsset {
  std::string name;
  std::string download_url;
  std::uint64_t size_bytes = 0;
  std::optional<std::string> updated_at;
  bool operator==(const HubGitHubReleaseAsset&) const = default;
};

struct HubGitHubRelease {
  std::string tag;
  std::string name;
  std::string body;
  bool draft = false;
  bool prerelease = false;
  std::optional<std::string> published_at;
  std::vector<HubGitHubReleaseAsset> assets;
  bool operator==(const HubGitHubRelease&) const = default;
};

struct HubGitHubRepoData {
  std::string owner;
  std::string repo;
  std::optional<std::string> readme_markdown;
  std::optional<std::string> readme_html_url;
  std::vector<HubGitHubRelease> releases;
  bool operator==(const HubGitHubRepoData&) const = default;
};

// Readers of JSON text; each throws json::ReadError. The release list must be an array, and one
// release that does not read fails the whole list.
GitHubReadmeResponse parse_github_readme_response(std::string_view text);
GitHubReleaseResponse parse_github_release_response(std::string_view text);
GitHubReleaseAssetResponse parse_github_release_asset(std::string_view text);
std::vector<GitHubReleaseResponse> read_github_release_list(std::string_view text);

// Every key always, in declaration order; nones as null.
OrderedJson write_hub_github_release_asset(const HubGitHubReleaseAsset& asset);
OrderedJson write_hub_github_release(const HubGitHubRelease& release);
void write_releases_field(OrderedJson& object, const std::vector<HubGitHubRelease>& releases);
OrderedJson write_hub_github_repo_data(const HubGitHubRepoData& data);

}  // namespace tavro::types

namespace tavro::json {

template <>
struct RecordTraits<types::GitHubReadmeResponse> {
  static const RecordSpec<types::GitHubReadmeResponse>& spec();
};
template <>
struct RecordTraits<types::GitHubReleaseAssetResponse> {
  static const RecordSpec<types::GitHubReleaseAssetResponse>& spec();
};
template <>
struct RecordTraits<types::GitHubReleaseResponse> {
  static const RecordSpec<types::GitHubReleaseResponse>& spec();
};

}  // namespace tavro::json
