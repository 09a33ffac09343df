/*
 * Describes each dialog as a row of data and runs them all through choose_path. The row builders
 * only fill in kind, title, filters and a suggested name; choose_path shows the dialog, records
 * the grant that lets later file commands use the path, and returns it as text.
 */
#include "commands/files/file_dialogs.h"

#include "platform/system_info/os_text.h"

namespace tavro::files {

namespace {

// The two flags follow from the kind, so they cannot disagree with it; PickFile leaves both false.
DialogRow row(DialogKind kind, std::string title, std::vector<surface::DialogFilter> filters,
              std::optional<std::string> default_name = std::nullopt) {
  DialogRow r{kind, {}};
  r.options.title = std::move(title);
  r.options.filters = std::move(filters);
  if (default_name) r.options.default_path = std::filesystem::path(*default_name);
  r.options.directory = kind == DialogKind::PickFolder;
  r.options.save = kind == DialogKind::SaveFile;
  return r;
}

const surface::DialogFilter kProjectFilter{"tavro Project File", {"tavro"}};

}  // namespace

DialogRow video_file_dialog() {
  return row(DialogKind::PickFile, "Select Video File",
             {{"Video Files", {"mp4", "mkv", "mov", "avi", "webm", "flv", "m4v"}}, {"All Files", {"*"}}});
}

DialogRow output_directory_dialog() { return row(DialogKind::PickFolder, "Select Output Directory", {}); }

DialogRow temp_directory_dialog() { return row(DialogKind::PickFolder, "Select Cache Directory", {}); }

DialogRow custom_model_source_dialog() {
  return row(DialogKind::PickFile, "Select Model File to Import",
             {{"Model Files", {"onnx", "pth"}},
              {"ONNX Models", {"onnx"}},
              {"PyTorch Models", {"pth"}},
              {"All Files", {"*"}}});
}

// The suggestion is a bare file name with no folder.
DialogRow create_project_dialog() {
  return row(DialogKind::SaveFile, "Create new project", {kProjectFilter}, "Untitled.tavro");
}

DialogRow open_project_dialog() { return row(DialogKind::PickFile, "Open tavro project", {kProjectFilter}); }

std::optional<std::string> choose_path(const surface::AppHandle& app, const DialogRow& r) {
  auto picked = app.dialogs.pick(r.options);
  // A cancelled dialog and an empty path both leave before the grant.
  if (!picked || picked->empty()) return std::nullopt;
  // The grant takes the path as picked, before path_text may replace invalid bytes. Its type
  // follows the row's kind, so a SaveFile row is recorded as SavedFile, not File.
  app.file_access.picked(*picked, r.kind == DialogKind::PickFolder ? Picked::Folder : r.kind == DialogKind::SaveFile ? Picked::SavedFile : Picked::File);
  return system_info::path_text(*picked);
}

}  // namespace tavro::files
