#include "commands/files/register_files_commands.h"

#include "commands/files/checkpoints.h"
#include "commands/files/custom_model_import.h"
#include "commands/files/file_commands.h"
#include "commands/files/file_dialogs.h"
#include "commands/files/partial_outputs.h"
#include "commands/files/project_files.h"
#include "commands/files/recent_projects.h"

namespace tavro::commands {

using shell::AppHandle;
using shell::CommandArgs;
using shell::CommandMode;
using shell::value_command;
using Json = nlohmann::json;

namespace {

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

void add_dialog(shell::CommandTable& table, const char* name, DialogRow (*row)()) {
  table.add(name, CommandMode::AsyncBlocking, value_command([row](const CommandArgs&, const AppHandle& app) {
              return text_or_null(choose_path(app, row()));
            }));
}

}  // namespace

void register_files_commands(shell::CommandTable& table) {
  // Guarded file operations.
  table.add("create_dir", CommandMode::AsyncBlocking, value_command([](const CommandArgs& args, const AppHandle& app) {
              std::string path = args.text("path");
              create_dir(app.granted_paths, path);
              return Json(nullptr);
            }));
  table.add("rename_file", CommandMode::AsyncBlocking, value_command([](const CommandArgs& args, const AppHandle& app) {
              std::string from = args.text("from");
              std::string to = args.text("to");
              rename_file(app.granted_paths, from, to);
              return Json(nullptr);
            }));
  table.add("delete_file", CommandMode::AsyncBlocking, value_command([](const CommandArgs& args, const AppHandle& app) {
              std::string path = args.text("path");
              delete_file(app.granted_paths, path);
              return Json(nullptr);
            }));
  table.add("write_json_file", CommandMode::SyncInline,
            value_command([](const CommandArgs& args, const AppHandle& app) {
              std::string path = args.text("path");
              std::string content = args.text("content");
              write_json_file(app.granted_paths, path, content);
              return Json(nullptr);
            }));
  table.add("open_path", CommandMode::Sync, value_command([](const CommandArgs& args, const AppHandle& app) {
              open_path(app.opener, args.text("path"));
              return Json(nullptr);
            }));
  table.add("open_path_in_file_manager", CommandMode::Sync,
            value_command([](const CommandArgs& args, const AppHandle& app) {
              open_path_in_file_manager(app.opener, args.text("path"));
              return Json(nullptr);
            }));
  table.add("check_projects_existence", CommandMode::SyncInline,
            value_command([](const CommandArgs& args, const AppHandle&) {
              return write_recent_projects(collect_project_existence(args.texts("projects")));
            }));

  // Dialogs and projects.
  add_dialog(table, "select_video_file", video_file_dialog);
  add_dialog(table, "select_output_directory", output_directory_dialog);
  add_dialog(table, "select_temp_directory", temp_directory_dialog);
  add_dialog(table, "pick_custom_model_source", custom_model_source_dialog);
  table.add("create_project", CommandMode::AsyncBlocking, value_command([](const CommandArgs&, const AppHandle& app) {
              return text_or_null(create_project(app));
            }));
  table.add("open_project", CommandMode::AsyncBlocking, value_command([](const CommandArgs&, const AppHandle& app) {
              return text_or_null(open_project(app));
            }));

  // Custom model import: the source was granted by pick_custom_model_source.
  table.add("import_custom_model", CommandMode::AsyncBlocking,
            value_command([](const CommandArgs& args, const AppHandle& app) {
              std::string source = args.text("sourcePath");
              auto classification = args.optional_record<types::CustomModelClassification>(
                  "classification", types::read_custom_model_classification);
              return Json(import_custom_model(app.granted_paths, source, classification));
            }));

  // Checkpoints and legacy partial outputs.
  table.add("copy_file_to_checkpoint", CommandMode::AsyncBlocking,
            value_command([](const CommandArgs& args, const AppHandle& app) {
              std::string source = args.text("sourcePath");
              std::string item = args.text("itemId");
              return Json(copy_file_to_checkpoint(app.granted_paths, source, item));
            }));
  table.add("delete_checkpoint_files", CommandMode::AsyncBlocking,
            value_command([](const CommandArgs& args, const AppHandle&) {
              return Json(delete_checkpoint_files(args.texts("paths")));
            }));
  table.add("finalize_partial_output", CommandMode::Sync, value_command([](const CommandArgs&, const AppHandle&) {
              return Json(finalize_partial_output());
            }));
  table.add("get_latest_partial_output", CommandMode::Sync, value_command([](const CommandArgs&, const AppHandle&) {
              return text_or_null(get_latest_partial_output());
            }));
}

}  // namespace tavro::commands
