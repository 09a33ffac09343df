/*
 * Connects the plug-in commands to the plug-in functions and encodes their results as JSON. A body
 * builds a fresh plug-in environment from the application, calls one or two functions with it and
 * returns the encoded result, or null where success is the whole answer. Failures are not caught
 * here, so they leave the body as exceptions.
 */
#include "commands/plugins/register_plugin_commands.h"

#include "commands/surface/app_handle.h"
#include "commands/surface/command_args.h"
#include "core/files/file_access.h"
#include "core/plugins/plugin_service.h"

namespace tavro::plugins {

namespace {

using surface::AppHandle;
using surface::CommandArgs;
using surface::CommandMode;
using surface::Json;
using surface::value_command;

// Carries the application's events and job service into the plug-in functions, which therefore
// need no application handle of their own.
PluginEnvironment app_plugin_environment(const AppHandle& app) {
  return PluginEnvironment::for_application(app.events, app.services.jobs);
}

}  // namespace

void register_plugin_commands(surface::CommandTable& table) {
  // Every body reads or writes the plugins folder, and installs wait for pip: the blocking pool.
  table.add("list_plugins", CommandMode::AsyncBlocking, value_command([](const CommandArgs&, const AppHandle& app) {
              return Json(types::encode_plugin_list_result(list_installed_plugins(app_plugin_environment(app))));
            }));
  table.add("get_plugin_manifest", CommandMode::AsyncBlocking, value_command([](const CommandArgs& args, const AppHandle& app) {
              const std::string id = args.text("pluginId");
              return Json(types::encode_plugin_manifest_result(find_installed_plugin(app_plugin_environment(app), id).manifest));
            }));
  table.add("install_plugin", CommandMode::AsyncBlocking, value_command([](const CommandArgs& args, const AppHandle& app) {
              // The source folder comes from the page, so it passes the file-access guard first,
              // and the install works from the path the guard returns. The other commands name a
              // plug-in by id and need no such check.
              const std::string source = app.file_access.read_folder(args.text("sourcePath")).string();
              return Json(types::encode_plugin_install_result(install_plugin_from_folder(app_plugin_environment(app), source)));
            }));
  table.add("remove_plugin", CommandMode::AsyncBlocking, value_command([](const CommandArgs& args, const AppHandle& app) {
              const std::string id = args.text("pluginId");
              remove_plugin(app_plugin_environment(app), id);
              // Reached once removal has returned without throwing, so null means success.
              return Json(nullptr);
            }));
  table.add("get_plugins_directory", CommandMode::AsyncBlocking, value_command([](const CommandArgs&, const AppHandle& app) {
              return Json(path_text(plugins_dir(app_plugin_environment(app))));
            }));
  table.add("validate_plugin_parameters", CommandMode::AsyncBlocking,
            value_command([](const CommandArgs& args, const AppHandle& app) {
              const std::string id = args.text("pluginId");
              const auto members = args.value_map("params");
              // Starts as an object, so that a call without parameters is validated as {} and not
              // as null.
              nlohmann::json params = nlohmann::json::object();
              // The values change JSON type by being written as text and parsed again; numbers,
              // lists and nested objects keep their structure on the way.
              for (const auto& [key, value] : members) params[key] = nlohmann::json::parse(value.dump());
              // The manifest is looked up by id first, then the parameters are judged against it.
              // Nothing is returned, so a rejection can reach the page only as an exception.
              validate_plugin_parameters(find_installed_plugin(app_plugin_environment(app), id).manifest, params);
              return Json(nullptr);
            }));
  table.add("read_plugin_files", CommandMode::AsyncBlocking, value_command([](const CommandArgs& args, const AppHandle& app) {
              const std::string id = args.text("pluginId");
              return Json(types::encode_plugin_files_result(read_plugin_files(app_plugin_environment(app), id)));
            }));
}

}  // namespace tavro::plugins
