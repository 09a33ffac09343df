// The user's processing plug-ins: folders under <application data>/.tavro/plugins, each with a
// "manifest.json", Python code and optional Python requirements.
//
// Every operation is synchronous and throws PluginError whose what() is the one text the caller
// reports. Nothing is cached: every call reads the plug-in folders afresh.
//
// Safety rules that hold for every operation here:
//   - an id that becomes a folder name is a single path component: never empty, ".", ".." or
//     anything with a separator, so no operation reaches the plugins folder itself or beyond it;
//   - a plug-in's entry script and required files are checked to lie inside its own folder (links
//     resolved) before the runner is given them;
//   - requirements are installed with pip from the configured package index over https only,
//     wheels only (no build code runs), never from a direct URL, archive, path or VCS reference,
//     and within a time limit;
//   - walks over a plug-in's files and copies of a source folder follow links only inside that
//     folder, and never back into a folder they are already inside.
#pragma once

#include "core/python_runtime/host_folders.h"
#include "core/python_runtime/runtime_pip.h"
#include "types/command_results.h"
#include "types/plugin_manifest.h"

#include "base/json/json_types.h"
#include "base/named_error.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavro::process {
class JobGroup;
class RunningJobs;
}
namespace tavro::runtime {
class EventBus;
}

namespace tavro::plugins {

using PluginError = base::NamedError<struct PluginErrorTag>;

// One "plugin-install-progress" payload: {"plugin_id", "phase", "message"}.
struct PluginInstallProgress {
  std::string plugin_id;
  std::string phase;
  std::string message;
};
nlohmann::ordered_json write_install_progress(const PluginInstallProgress& progress);

inline constexpr const char* kDefaultPackageIndex = "https://pypi.org/simple";

// What the requirement installs need: where the runtime's Python is, how pip is bootstrapped,
// the package index (https only) and the certificate authorities to trust.
struct RequirementSettings {
  python_runtime::HostFolders folders;
  python_runtime::PipBootstrapSettings pip;
  std::string package_index_url = kDefaultPackageIndex;
  std::optional<std::string> ca_bundle;
  // pip is killed with its children when it runs longer than this.
  std::chrono::milliseconds time_limit = std::chrono::minutes(30);
  // The children join this group when set (cancel at exit).
  std::shared_ptr<process::JobGroup> job;
};

struct PluginEnvironment {
  // The application data folder; none: every operation that needs it fails with "unknown path".
  std::optional<std::filesystem::path> app_data_dir;
  // Receives every "plugin-install-progress" payload; may be empty; its failures are ignored.
  std::function<void(const PluginInstallProgress&)> emit;
  // Standard-error lines ("[Plugins] ..."); empty: written to standard error (and the log file).
  std::function<void(const std::string&)> error_line;
  RequirementSettings requirements;

  // This process's folders and the "TAVRO_*" settings (package index, certificate bundle).
  static PluginEnvironment from_system();
  // The running application's: this process's folders and settings, every progress payload sent as
  // a "plugin-install-progress" event on `events`, and pip's children joined to a new job of `jobs`,
  // which the exit cancels.
  static PluginEnvironment for_application(runtime::EventBus& events, process::RunningJobs& jobs);

  void send(const PluginInstallProgress& progress) const;
  void write_error_line(const std::string& line) const;
};

// ---- ids and manifests ----

// Throws PluginError: "Plugin id cannot be empty", "Plugin id is too long", "Plugin id contains
// invalid path characters" (also "." alone), "Plugin id contains unsupported characters".
void validate_plugin_id(const std::string& id);
// The manifest with its entry script filled, kind lower-cased and schema version 0 read as 2, or
// PluginError with the first rule it breaks.
types::PluginManifest normalize_plugin_manifest(types::PluginManifest manifest);

// ---- parameters ----

// Throws PluginError with the parameter's failure text; an absent value is none.
void validate_plugin_parameter(const types::PluginParameter& parameter, const std::optional<nlohmann::json>& value);
// Every declared parameter of the manifest, in manifest order, against the member of `params`
// with its id; the first failure throws.
void validate_plugin_parameters(const types::PluginManifest& manifest, const nlohmann::json& params);
// A bound as the messages write it: plain decimal, the fewest digits that read back the same.
std::string format_parameter_bound(double value);

// ---- the plugins folder and the installed plug-ins ----

// <app data>/.tavro/plugins, created with its parents.
std::filesystem::path plugins_dir(const PluginEnvironment& env);
// Installed plug-ins in the file system's order; broken manifests are reported on standard error
// and left out.
std::vector<types::InstalledPlugin> list_installed_plugins(const PluginEnvironment& env);
// The first installed plug-in whose normalised manifest id equals `id`, with its folder; throws
// "Plugin not found: <id>".
struct FoundPlugin {
  types::PluginManifest manifest;
  std::filesystem::path folder;
};
FoundPlugin find_installed_plugin(const PluginEnvironment& env, const std::string& id);
// A folder path as the answers write it (invalid UTF-8 replaced).
std::string path_text(const std::filesystem::path& path);

// ---- installs and removal ----

// Copies the folder into the plugins folder under its manifest's id (replacing an earlier copy
// only once the new one is complete), then installs its requirements. Emits the
// "installing-dependencies", "complete" or "error" phases around the requirement install.
types::InstalledPlugin install_plugin_from_folder(const PluginEnvironment& env, const std::filesystem::path& source);
// A recursive copy that follows links inside the source folder, except back into a folder it is
// already copying; links out of the source are left out.
void copy_plugin_tree(const std::filesystem::path& source, const std::filesystem::path& destination);
// Removes <plugins>/<id> when it exists; an id that is not installed is no error.
void remove_plugin(const PluginEnvironment& env, const std::string& id);
// Installs the requirement entries into the runtime's Python with pip; relays pip's lines as
// "pip-log" events. An empty list does nothing.
void install_plugin_requirements(const PluginEnvironment& env, const std::string& plugin_id,
                                 const std::vector<std::string>& requirements);
// The entry as pip gets it (trimmed), or PluginError when the entry is refused.
std::string check_requirement_entry(const std::string& entry);

// ---- file listing ----

// Relative path -> text of every UTF-8 file of at most 2 MiB under <plugins>/<id>, without
// ".git", "node_modules" and "__pycache__" folders.
std::map<std::string, std::string> read_plugin_files(const PluginEnvironment& env, const std::string& id);

// ---- loading for a run ----

struct LoadedRuntimePlugin {
  std::filesystem::path plugin_root;        // canonical
  std::filesystem::path entry_script_path;  // canonical, inside plugin_root
  types::RuntimePluginManifest manifest;    // entry_script filled, kind lower-cased
};
// Finds <app data>/.tavro/plugins/<id> (without creating anything) and checks that its entry
// script and required checkpoints lie inside it.
LoadedRuntimePlugin load_runtime_plugin(const PluginEnvironment& env, const std::string& id);

}  // namespace tavro::plugins
