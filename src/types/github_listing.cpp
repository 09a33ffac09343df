/*
 * Reads GitHub's README and release answers into response records, and writes the listing records
 * as ordered JSON. Reading goes from a parse function through json::read_from_text to the record's
 * spec, whose field table ties each JSON key to a member; a release also relies on the asset table
 * for its files. Writing nests the same way, from repository to releases to assets. Response and
 * listing records are separate types with different keys, and nothing here converts one into the
 * other.
 */
#include "types/github_listing.h"

namespace tavro::types {

namespace {

using Readme = GitHubReadmeResponse;
constexpr json::Field<Readme> kReadmeFields[] = {
    json::optional_element<&Readme::content>("content"),
    json::optional_element<&Readme::encoding>("encoding"),
    json::optional_element<&Readme::html_url>("html_url"),
};

using Asset = GitHubReleaseAssetResponse;
constexpr json::Field<Asset> kAssetFields[] = {
    json::required<&Asset::name>("name"),
    json::required<&Asset::browser_download_url>("browser_download_url"),
    json::required<&Asset::size>("size"),
    json::optional_element<&Asset::updated_at>("updated_at"),
};

using Release = GitHubReleaseResponse;
// GitHub sends a null published_at for a draft and may send a null name or body. Making any of
// these three required would let one such release fail a whole list.
constexpr json::Field<Release> kReleaseFields[] = {
    json::required<&Release::tag_name>("tag_name"),
    json::optional_element<&Release::name>("name"),
    json::optional_element<&Release::body>("body"),
    json::required<&Release::draft>("draft"),
    json::required<&Release::prerelease>("prerelease"),
    json::optional_element<&Release::published_at>("published_at"),
    json::required<&Release::assets>("assets"),
};

}  // namespace

GitHubReadmeResponse parse_github_readme_response(std::string_view text) { return json::read_from_text<GitHubReadmeResponse>(text); }
GitHubReleaseResponse parse_github_release_response(std::string_view text) { return json::read_from_text<GitHubReleaseResponse>(text); }
GitHubReleaseAssetResponse parse_github_release_asset(std::string_view text) {
  return json::read_from_text<GitHubReleaseAssetResponse>(text);
}
std::vector<GitHubReleaseResponse> read_github_release_list(std::string_view text) {
  return json::read_from_text<std::vector<GitHubReleaseResponse>>(text);
}

OrderedJson write_hub_github_release_asset(const HubGitHubReleaseAsset& a) {
  OrderedJson j = OrderedJson::object();
  j["name"] = a.name;
  j["downloadUrl"] = a.download_url;
  j["sizeBytes"] = a.size_bytes;
  j["updatedAt"] = or_null(a.updated_at);
  return j;
}

// Name and body are plain texts here, though optional in GitHub's answer, so an absent one must be
// settled before this record is built. Only the publication date can go out as null.
OrderedJson write_hub_github_release(const HubGitHubRelease& r) {
  OrderedJson j = OrderedJson::object();
  j["tag"] = r.tag;
  j["name"] = r.name;
  j["body"] = r.body;
  j["draft"] = r.draft;
  j["prerelease"] = r.prerelease;
  j["publishedAt"] = or_null(r.published_at);
  j["assets"] = list_of(r.assets, write_hub_github_release_asset);
  return j;
}

// Sets one key of the caller's object and leaves the others alone; a list already stored under
// "releases" is replaced.
void write_releases_field(OrderedJson& object, const std::vector<HubGitHubRelease>& releases) {
  object["releases"] = list_of(releases, write_hub_github_release);
}

OrderedJson write_hub_github_repo_data(const HubGitHubRepoData& d) {
  OrderedJson j = OrderedJson::object();
  j["owner"] = d.owner;
  j["repo"] = d.repo;
  j["readmeMarkdown"] = or_null(d.readme_markdown);
  j["readmeHtmlUrl"] = or_null(d.readme_html_url);
  write_releases_field(j, d.releases);
  return j;
}

}  // namespace tavro::types

namespace tavro::json {

// The spec is built on the first call and shared afterwards; the language makes that first build
// happen once even with concurrent callers. The field tables are local to this source, so the
// specs that use them have to be defined here too.
const RecordSpec<types::GitHubReadmeResponse>& RecordTraits<types::GitHubReadmeResponse>::spec() {
  static const RecordSpec<types::GitHubReadmeResponse> spec{"GitHubReadmeResponse", types::kReadmeFields};
  return spec;
}
const RecordSpec<types::GitHubReleaseAssetResponse>& RecordTraits<types::GitHubReleaseAssetResponse>::spec() {
  static const RecordSpec<types::GitHubReleaseAssetResponse> spec{"GitHubReleaseAssetResponse", types::kAssetFields};
  return spec;
}
const RecordSpec<types::GitHubReleaseResponse>& RecordTraits<types::GitHubReleaseResponse>::spec() {
  static const RecordSpec<types::GitHubReleaseResponse> spec{"GitHubReleaseResponse", types::kReleaseFields};
  return spec;
}

}  // namespace tavro::json
