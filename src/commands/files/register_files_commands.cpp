/*
 * Binds the page's command names to bodies that read named arguments, call the file, model or
 * dialog code and turn the outcome into JSON, with null where there is nothing to tell. Many
 * bodies first hand the page's path to app.file_access and then work on the path it returns, not
 * on the text received. A refusal there is an exception, so the operation behind it is not
 * reached. Folders and probe places are asked for inside the bodies, at each call, and not
 * captured at registration.
 */
#include "commands/files/register_files_commands.h"

#include "core/files/checkpoints.h"
#include "core/files/custom_model_library.h"
#include "core/files/custom_model_import.h"
#include "core/files/custom_models_folder.h"
#include "core/files/file_access.h"
#include "core/files/file_error.h"
#include "commands/files/open_paths.h"
#include "core/files/file_changes.h"
#include "commands/files/file_dialogs.h"
#include "core/model_probes/model_probes.h"
#include "core/files/partial_outputs.h"
#include "commands/files/project_files.h"
#include "core/files/recent_projects.h"
#include "core/engine/model_presence.h"
#include "core/jobs/engine_label.h"
#include "platform/system_info/os_text.h"

namespace tavro::files {

using surface::AppHandle;
using surface::CommandArgs;
using surface::CommandMode;
using surface::value_command;
using Json = nlohmann::json;

namespace {

// An absent text becomes JSON null, which lets the page tell a cancelled dialog from a chosen
// path. An empty string would stay a string.
Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// The row is a function pointer called inside the body, so the dialog's description is built at
// each invocation and not at registration. The lambda copies the pointer because it lives on in
// the table after this call returns.
void add_dialog(surface::CommandTable& table, const char* name, DialogRow (*row)()) {
  table.add(name, CommandMode::AsyncBlocking, value_command([row](const CommandArgs&, const AppHandle& app) {
              return text_or_null(choose_path(app, row()));
            }));
}

}  // namespace

// Command names and argument keys are plain strings that the page must match exactly, so renaming
// one here breaks its callers without a compile error.
void register_files_commands(surface::CommandTable& table) {
  // Guarded file operations.
  table.add("create_dir", CommandMode::AsyncBlocking, value_command([](const CommandArgs& args, const AppHandle& app) {
              std::string path = args.text("path");
              create_dir(app.file_access.create_folder(path));
              return Json(nullptr);
            }));
  table.add("rename_file", CommandMode::AsyncBlocking, value_command([](const CommandArgs& args, const AppHandle& app) {
              std::string from = args.text("from");
              std::string to = args.text("to");
              // Both ends are checked before anything moves, each by its own rule: the source as a
              // file that will leave its place, the destination as a rename target. If either
              // check throws, rename_file is not reached.
              const std::filesystem::path source = app.file_access.replace(from);
              const std::filesystem::path destination = app.file_access.rename_target(to);
              rename_file(source, destination);
              // This comes last so that an exception from rename_file skips it, and a destination
              // that was not produced is not reported as made.
              app.file_access.made(destination);
              return Json(nullptr);
            }));
  table.add("delete_file", CommandMode::AsyncBlocking, value_command([](const CommandArgs& args, const AppHandle& app) {
              std::string path = args.text("path");
              // Deletion uses the same check as the source of a rename, since both take the file
              // away from its path.
              delete_file(app.file_access.replace(path));
              return Json(nullptr);
            }));
  table.add("write_json_file", CommandMode::SyncInline,
            value_command([](const CommandArgs& args, const AppHandle& app) {
              std::string path = args.text("path");
              std::string content = args.text("content");
              // The content is passed on as the text received and is not parsed in this body. The
              // path has its own check, page_write, separate from the ones used for renaming and
              // deleting.
              write_json_file(app.file_access.page_write(path), content);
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
            value_command([](const CommandArgs& args, const AppHandle& app) {
              // A project is listed when the page may read it (which also means it exists); any
              // other path is left out, whether or not it exists.
              std::vector<std::string> readable;
              // A refused path drops only its own entry. With projects [a, b, c] and b refused,
              // readable becomes [a, c], in the order the page sent. An exception other than
              // FileError would end the whole command.
              for (const std::string& path : args.texts("projects")) {
                try {
                  app.file_access.read(path);
                } catch (const FileError&) {
                  continue;
                }
                // Keeps the page's own spelling and not the path that read() returned, so
                // recent_projects works with the text the page sent.
                readable.push_back(path);
              }
              return write_recent_projects(recent_projects(readable));
            }));

  // Dialogs and projects.
  add_dialog(table, "select_video_file", video_file_dialog);
  add_dialog(table, "select_output_directory", output_directory_dialog);
  add_dialog(table, "select_temp_directory", temp_directory_dialog);
  add_dialog(table, "pick_custom_model_source", custom_model_source_dialog);
  // A null answer means that the dialog was cancelled. A project file that could not be written
  // throws instead, so the two cases stay distinct.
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
              // The read check runs while the call's arguments are evaluated, so a refused source
              // stops the command before the import begins. A classification the page left out is
              // passed along as absent and is not refused here.
              return Json(import_custom_model(app.file_access.read(source), app.services.custom_model_manifest, classification));
            }));

  // The custom-model library.
  table.add("list_custom_models", CommandMode::Sync, value_command([](const CommandArgs&, const AppHandle& app) {
              // Listing works from custom_model_folders(), while deletion and reclassification
              // below use custom_models_dir(). A change to where models are kept has to consider
              // both.
              return list_custom_models(app.services.custom_model_manifest, custom_model_folders());
            }));
  table.add("delete_custom_model", CommandMode::Sync, value_command([](const CommandArgs& args, const AppHandle& app) {
              std::string filename = args.text("filename");
              // The page names only the file; the folder comes from the application and the
              // manifest from its services.
              delete_custom_model(app.services.custom_model_manifest, custom_models_dir(), filename);
              return Json(nullptr);
            }));
  table.add("update_custom_model_classification", CommandMode::Sync,
            value_command([](const CommandArgs& args, const AppHandle& app) {
              std::string filename = args.text("filename");
              auto classification = args.optional_record<types::CustomModelClassification>(
                  "classification", types::read_custom_model_classification);
              // Leaving out the classification is not an error in this body: the absent value is
              // handed to the update like a present one.
              update_custom_model_classification(app.services.custom_model_manifest, custom_models_dir(), filename, classification);
              return Json(nullptr);
            }));
  table.add("get_custom_models_directory", CommandMode::Sync, value_command([](const CommandArgs&, const AppHandle&) {
              return Json(system_info::path_text(custom_models_dir()));
            }));
  table.add("open_custom_models_folder", CommandMode::Sync,
            value_command([](const CommandArgs&, const AppHandle& app) {
              open_custom_models_folder(app.opener, custom_models_dir());
              return Json(nullptr);
            }));

  // Model probes: each may start a script of the runtime's Python, so they run on the blocking pool.
  table.add("probe_custom_model_import", CommandMode::AsyncBlocking,
            value_command([](const CommandArgs& args, const AppHandle& app) {
              std::string source = args.text("sourcePath");
              // The source is checked before the probe is entered, so a refused path does not get
              // as far as starting a script.
              return types::write_custom_model_import_probe(
                  model_probes::probe_custom_model_import(app.file_access.read(source), model_probes::current_probe_places()));
            }));
  table.add("list_bundled_models_for_engine", CommandMode::AsyncBlocking,
            value_command([](const CommandArgs& args, const AppHandle&) {
              std::string engine = args.text("engine");
              // Starting from an explicit array makes an engine without models answer [] instead
              // of some other empty value.
              surface::Json names = surface::Json::array();
              for (auto& name : model_probes::list_bundled_models_for_engine(engine, model_probes::current_probe_places())) names.push_back(name);
              return names;
            }));
  // For each model name: true when the model search finds the file a job of this operation, engine
  // and backend would use, false when it finds none (the job would fail), null when the engine's
  // script finds its weights itself.
  table.add("find_models_on_disk", CommandMode::AsyncBlocking,
            value_command([](const CommandArgs& args, const AppHandle&) {
              std::string operation = args.text("operation");
              // The engine text as a job of this engine and backend carries it.
              std::string engine = jobs::label_with_detail(args.text("engine"), args.optional_text("backend"));
              std::vector<std::string> models = args.texts("models");
              // Taken once for the whole request, so the answers for all models are based on the
              // same places.
              const models::ModelPlaces places = model_probes::current_probe_places().models;
              Json answers = Json::array();
              for (const std::string& model : models) {
                // One answer is added per model, in the order given, so the page can pair them by
                // index. Three models found on disk, not found and Unknown give [true, false,
                // null].
                const engine::ModelPresence presence = engine::model_presence(places, operation, engine, model);
                // Unknown is split off first because the comparison with OnDisk would turn it into
                // false and report a missing file where nothing is known.
                if (presence == engine::ModelPresence::Unknown)
                  answers.push_back(nullptr);
                else
                  answers.push_back(presence == engine::ModelPresence::OnDisk);
              }
              return answers;
            }));
  table.add("probe_bundled_models_for_engine", CommandMode::AsyncBlocking,
            value_command([](const CommandArgs& args, const AppHandle&) {
              std::string engine = args.text("engine");
              surface::Json results = surface::Json::array();
              // Each result goes through its record writer before it joins the array, so the page
              // receives plain JSON records in the order of the probe.
              for (auto& result : model_probes::probe_bundled_models_for_engine(engine, model_probes::current_probe_places()))
                results.push_back(types::write_onnx_scale_probe_result(result));
              return results;
            }));

  // Checkpoints and legacy partial outputs.
  table.add("copy_file_to_checkpoint", CommandMode::AsyncBlocking,
            value_command([](const CommandArgs& args, const AppHandle& app) {
              std::string source = args.text("sourcePath");
              std::string item = args.text("itemId");
              // The id's refusal comes first; then the source passes the guard of every file
              // command (whether or not a file exists there), and the canonical path it answers
              // is the one copied.
              check_checkpoint_item_id(item);
              // The checked path is what gets copied, while the page's original text goes along as
              // the second argument. The two can differ, for example when the source contains
              // "..".
              return Json(copy_file_to_checkpoint(app.file_access.read(source, Missing::PassThrough), source, item));
            }));
  table.add("delete_checkpoint_files", CommandMode::AsyncBlocking,
            value_command([](const CommandArgs& args, const AppHandle&) {
              return Json(delete_checkpoint_files(args.texts("paths")));
            }));
  table.add("finalize_partial_output", CommandMode::Sync, value_command([](const CommandArgs&, const AppHandle&) {
              return Json(finalize_partial_output());
            }));
  table.add("get_latest_partial_output", CommandMode::Sync, value_command([](const CommandArgs&, const AppHandle& app) {
              // The page sends no path here, so the lookup receives file_access itself instead of
              // a path already checked. Null means there is no partial output to report.
              return text_or_null(get_latest_partial_output(app.file_access, app.services.partial_outputs));
            }));
}

}  // namespace tavro::files
