// The hub: repository URLs of listings, the GitHub and Hugging Face listing details, installs of
// hub plug-ins (a downloaded package whose SHA-256 digest was pinned by the catalog, or a manifest
// and files handed over by the page), the dependency check of pipeline presets and the install
// of a preset document.
//
// Every operation is synchronous and throws HubError (or the plug-in core's PluginError) whose
// what() is the one text the caller reports.
//
// Safety rules that hold for every operation here:
//   - package URLs must be https and a pinned digest must be given and well formed before any
//     request is made; the body's SHA-256 is compared before anything is written;
//   - every request is https only (redirects too, at most 10), with a connect limit and a stall
//     limit, and carries no credentials;
//   - file paths from a package are relative, never climb out with "..", use "/" or "\" as
//     separators, and are all checked before anything is written; the staging folder is removed
//     after the install, whether it succeeded or not;
//   - owner and repository names are percent-encoded into request paths, and "." or ".." are
//     refused, so a listing cannot point a request at another endpoint.
#pragma once

#include "core/plugins/plugin_service.h"
#include "types/command_results.h"
#include "types/github_listing.h"
#include "types/hub_plugin_package.h"
#include "types/huggingface_answers.h"
#include "base/named_error.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace tavro::hub {

using HubError = base::NamedError<struct HubErrorTag>;

inline constexpr const char* kGithubWebHost = "github.com";
inline constexpr const char* kHuggingfaceWebHost = "huggingface.co";

// Where the listing requests go and how long a request may wait.
struct HubSettings {
  std::string github_api = "https://api.github.com";
  std::string huggingface = "https://huggingface.co";
  // A PEM file of certificate authorities to trust besides the system's (tests).
  std::optional<std::string> ca_bundle;
  // A connection must be made within this time, and a transfer that moves no byte for this long
  // ends with the client's time-out text.
  std::chrono::seconds connect_limit{30};
  std::chrono::seconds stall_limit{60};

  // The defaults with TAVRO_GITHUB_API_URL, TAVRO_HUGGINGFACE_URL and TAVRO_CA_BUNDLE applied;
  // trailing "/" removed.
  static HubSettings from_environment();
};

struct HubEnvironment {
  // The application data folder, progress events and requirement installs of the plug-in core.
  plugins::PluginEnvironment plugins;
  HubSettings settings;
};

// The three folders the dependency check walks for model files.
struct HubModelFolders {
  std::optional<std::filesystem::path> app_data_dir;  // holds "marketplace-models"; none: "unknown path"
  std::filesystem::path custom_models;
  std::optional<std::filesystem::path> primary_models_root;
};

// ---- repository URLs ----

struct GitHubRepo {
  std::string owner;
  std::string name;
  bool operator==(const GitHubRepo&) const = default;
};
GitHubRepo parse_github_repo_url(const std::string& url);
// "owner/name".
std::string parse_huggingface_repo_url(const std::string& url);

// ---- hub folders and install names ----

// <app data>/.tavro/hub, created with its parents.
std::filesystem::path hub_root_dir(const HubEnvironment& env);
// <hub>/plugin-staging/<listing>-<version>-<UTC milliseconds>, created.
std::filesystem::path create_hub_staging_dir(const HubEnvironment& env, const std::string& listing_id, const std::string& version);
// Every character other than an ASCII letter, digit, "-", "." or "_" becomes "_".
std::string sanitize_install_name(const std::string& text);
// Refuses empty, absolute and climbing paths with the hub's texts.
void validate_package_file_path(const std::string& path);
// The path's components, "\" read as a separator, empty and "." components left out. Only for a
// path validate_package_file_path accepted.
std::filesystem::path package_relative_path(const std::string& path);
void ensure_https_package_url(const std::string& url);
// 64 lower-case hex digits, or "checksum_sha256 must be a 64-character hex SHA-256 digest".
std::string normalize_hub_sha256_hex(const std::string& digest);

// ---- listings ----

// Drafts dropped, pre-releases only when asked for, each release mapped for the page.
std::vector<types::HubGitHubRelease> filter_github_releases(const std::vector<types::GitHubReleaseResponse>& releases,
                                                            bool include_prereleases);
// A README's base64 content (line feeds removed, strict RFC 4648 decoding, malformed UTF-8
// replaced), or nothing when it does not decode.
std::optional<std::string> decode_github_readme_content(const std::string& content);
types::HubGitHubRepoData fetch_github_listing_data(const HubSettings& settings, const std::string& repo_url,
                                                   bool include_prereleases);

// A body in the character set the Content-Type's "charset" names (UTF-8 when none, or when the
// name is unknown); malformed sequences become U+FFFD.
std::string decode_text_body(const std::string& bytes, const std::string& content_type);
types::HubHuggingFaceModelData fetch_huggingface_listing_data(const HubSettings& settings, const std::string& repo_url);

// ---- installs ----

// Downloads the package, checks its digest, stages and installs it; answers the installed folder.
std::string install_hub_plugin(const HubEnvironment& env, const std::string& listing_id, const std::string& version,
                               const std::string& package_url, const std::optional<std::string>& checksum_sha256);
// Stages the manifest and files and installs them with the plug-in core's folder install.
std::string install_hub_plugin_package(const HubEnvironment& env, const std::string& listing_id, const std::string& version,
                                       const types::HubPluginPackage& package);

// ---- dependency check and presets ----

// Adds the bare name of every file below `folder` (links followed, each folder once; names that
// begin with "._" or are not UTF-8 left out). A missing folder adds nothing.
void collect_file_names_recursive(const std::filesystem::path& folder, std::unordered_set<std::string>& names);
types::HubDependencyCheckResult check_hub_dependencies(const plugins::PluginEnvironment& plugins, const HubModelFolders& folders,
                                                       const std::vector<std::string>& plugin_ids,
                                                       const std::vector<std::string>& model_filenames);

// Writes <hub>/pipeline-presets/<listing>-<version>.json (keys sorted, indented by two) and answers
// its path; the earlier file stays as it was unless the new one is complete.
std::string install_hub_pipeline_preset(const HubEnvironment& env, const std::string& listing_id, const std::string& version,
                                        const std::string& preset_json);

}  // namespace tavro::hub
