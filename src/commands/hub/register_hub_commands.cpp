/*
 * Registers the hub commands, whose bodies read their arguments, call the hub core and wrap its
 * outcome as JSON. Settings, plug-in environment and model folders are built inside the bodies, so
 * each call works with the values of its own time. The listing fetches need only the settings, the
 * installs take the full hub environment, and the dependency check joins the plug-in environment
 * with the model folders.
 */
#include "commands/hub/register_hub_commands.h"

#include "core/files/custom_models_folder.h"
#include "core/model_probes/model_probes.h"
#include "commands/surface/app_handle.h"
#include "types/record_writer.h"

namespace tavro::hub {

using surface::AppHandle;
using surface::CommandArgs;
using surface::CommandMode;
using surface::Json;
using surface::value_command;

// The plug-in part is tied to the application's events and jobs, while the settings are read again
// on each call and not kept here.
HubEnvironment app_hub_environment(const AppHandle& app) {
  return HubEnvironment{plugins::PluginEnvironment::for_application(app.events, app.services.jobs), HubSettings::from_environment()};
}

HubModelFolders current_hub_model_folders() {
  // One snapshot supplies both the data folder and the models root, so these two agree with each
  // other. The initializer below is positional: its order must follow the members of
  // HubModelFolders.
  const model_probes::ProbePlaces places = model_probes::current_probe_places();
  return HubModelFolders{places.models.app_data_dir, files::custom_models_dir(), models::primary_models_root(places.models)};
}

void register_hub_commands(surface::CommandTable& table) {
  // Every body waits on the network or on files (and installs on pip): the blocking pool.
  table.add("fetch_github_listing_data", CommandMode::AsyncBlocking, value_command([](const CommandArgs& args, const AppHandle&) {
              const std::string url = args.text("repoUrl");
              // A page that leaves the flag out gets false, so prereleases have to be asked for.
              const bool prereleases = args.optional_boolean("includePrereleases").value_or(false);
              return Json(types::write_hub_github_repo_data(fetch_github_listing_data(HubSettings::from_environment(), url, prereleases)));
            }));
  table.add("fetch_huggingface_listing_data", CommandMode::AsyncBlocking,
            value_command([](const CommandArgs& args, const AppHandle&) {
              const std::string url = args.text("repoUrl");
              return Json(types::write_hub_huggingface_model_data(fetch_huggingface_listing_data(HubSettings::from_environment(), url)));
            }));
  table.add("install_hub_plugin", CommandMode::AsyncBlocking, value_command([](const CommandArgs& args, const AppHandle& app) {
              const std::string listing = args.text("listingId");
              const std::string version = args.text("version");
              const std::string url = args.text("packageUrl");
              // A missing checksum stays an empty optional, distinct from an empty text, and the
              // installer receives it that way.
              const std::optional<std::string> checksum = args.optional_text("checksumSha256");
              return Json(types::encode_text_result(install_hub_plugin(app_hub_environment(app), listing, version, url, checksum)));
            }));
  table.add("install_hub_plugin_inline", CommandMode::AsyncBlocking, value_command([](const CommandArgs& args, const AppHandle& app) {
              const std::string listing = args.text("listingId");
              const std::string version = args.text("version");
              // The manifest is written out as text and parsed again to carry it from the
              // command's JSON type into the package's own. The files arrive as a map of texts.
              types::HubPluginPackage package;
              package.manifest = json::Json::parse(args.value("manifest").dump());
              package.files = args.text_map("files");
              return Json(types::encode_text_result(install_hub_plugin_package(app_hub_environment(app), listing, version, package)));
            }));
  table.add("check_hub_dependencies", CommandMode::AsyncBlocking, value_command([](const CommandArgs& args, const AppHandle& app) {
              const std::vector<std::string> ids = args.texts("requiredPluginIds");
              const std::vector<std::string> names = args.texts("requiredModelFilenames");
              return Json(types::write_hub_dependency_check_result(
                  check_hub_dependencies(plugins::PluginEnvironment::for_application(app.events, app.services.jobs), current_hub_model_folders(), ids, names)));
            }));
  table.add("install_hub_pipeline_preset", CommandMode::AsyncBlocking,
            value_command([](const CommandArgs& args, const AppHandle& app) {
              const std::string listing = args.text("listingId");
              const std::string version = args.text("version");
              // Unlike the inline manifest, the preset stays text and is passed on unparsed.
              const std::string preset = args.text("presetJson");
              return Json(types::encode_text_result(install_hub_pipeline_preset(app_hub_environment(app), listing, version, preset)));
            }));
}

}  // namespace tavro::hub
