/*
 * Finds FFmpeg and ffprobe on disk and prepares the commands that run them. One candidate search
 * over the runtime roots serves two callers: the path lookup takes the file it found, the command
 * setup takes the tool folder returned with it. Since no result is kept, building one command goes
 * through the roots twice. File names are handled apart from this, as arguments turned into
 * "file:" paths.
 */
#include "core/media/media_tools.h"
#include "base/text/path_exists.h"
#include "base/text/utf8.h"

#include "base/text/text_forms.h"
#include "core/media/media_error.h"
#include "platform/known_folders.h"
#include "platform/regular_file.h"
#include "platform/process/program_search.h"

#include <cstdlib>
#include <optional>

namespace tavro::media {

namespace fs = std::filesystem;

namespace {

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// The link names the running binary itself, so the result does not depend on the current folder or
// on how the program was called. When it cannot be read, callers skip the steps that need it.
std::optional<fs::path> executable_folder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

fs::path tool_folder(const fs::path& root) { return root / "windows-x86" / "ffmpeg"; }

// Step 1 of the search: the first candidate inside a runtime root, with the root's tool folder.
std::optional<std::pair<fs::path, fs::path>> find_in_runtime_roots(const MediaHost* app,
                                                                   const std::string& tool_name,
                                                                   const std::string& executable_name) {
  for (const auto& root : external_root_candidates(app)) {
    fs::path t = tool_folder(root);
    for (const fs::path& candidate :
         {t / "bin" / tool_name, t / tool_name, t / "bin" / executable_name, t / executable_name})
      if (text::path_exists(candidate)) return std::make_pair(candidate, t);
  }
  return std::nullopt;
}

// Tries the starting folder and at most five parents. From /a/b/c it tries /a/b/c, /a/b, /a and /,
// then stops because the parent of / is / itself.
std::optional<fs::path> walk_up(fs::path folder, const std::string& tool_name, const std::string& executable_name) {
  for (int i = 0; i < 6; ++i) {
    fs::path dev = folder / "src" / "external" / "ffmpeg";
    if (text::path_exists(dev / tool_name)) return dev / tool_name;
    if (text::path_exists(dev / executable_name)) return dev / executable_name;
    if (!folder.has_parent_path() || folder.parent_path() == folder) break;
    folder = folder.parent_path();
  }
  return std::nullopt;
}

process::ChildCommand tool_command(const MediaHost* app, const char* name, const char* exe) {
  process::ChildCommand cmd(resolve_media_tool(app, name, exe).string());
  configure_media_tool_command(cmd, app);
  return cmd;
}

}  // namespace

std::vector<fs::path> external_root_candidates(const MediaHost* app) {
  auto base = platform::local_data_dir();
  fs::path first = (base ? *base : fs::path(".")) / "tavro" / "external";
  std::vector<fs::path> roots{first};
  if (app) {
    if (auto folder = executable_folder()) {
      fs::path beside = *folder / "external";
      // The comparison works on the path text without asking the file system: "./x" equals "x",
      // but a link to the same folder counts as a second root.
      if (text::path_exists(beside) && beside.lexically_normal() != first.lexically_normal()) roots.push_back(beside);
    }
  }
  return roots;
}

fs::path resolve_media_tool(const MediaHost* app, const std::string& tool_name,
                            const std::string& executable_name) {
  if (auto found = find_in_runtime_roots(app, tool_name, executable_name)) return found->first;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  // When the current folder cannot be determined, for example because it was deleted, only this
  // walk is skipped; the one from the executable still runs.
  if (!ec)
    if (auto found = walk_up(cwd, tool_name, executable_name)) return *found;
  if (auto folder = executable_folder())
    if (auto found = walk_up(*folder, tool_name, executable_name)) return *found;
  return fs::path(tool_name);
}

process::ChildCommand ffmpeg_command(const MediaHost* app) {
  return tool_command(app, "ffmpeg", "ffmpeg.exe").time_limit(kConversionTimeLimit);
}
process::ChildCommand ffprobe_command(const MediaHost* app) {
  return tool_command(app, "ffprobe", "ffprobe.exe").time_limit(kProbeTimeLimit);
}

void configure_media_tool_command(process::ChildCommand& command, const MediaHost* app) {
  command.no_window();
  // Looks for ffmpeg even when the command is for ffprobe, so both get the same working folder and
  // PATH. Without a hit, neither is changed.
  auto found = find_in_runtime_roots(app, "ffmpeg", "ffmpeg.exe");
  if (!found) return;
  const fs::path& t = found->second;
  std::vector<fs::path> folders;
  if (is_folder(t / "bin")) folders.push_back(t / "bin");
  if (is_folder(t)) folders.push_back(t);
  if (folders.empty()) return;
  command.current_dir(folders.front());
  std::string path_value;
  for (const auto& f : folders) {
    // A folder whose name is not valid UTF-8 is left out of PATH, though it can still be the
    // working folder set above.
    if (text::utf8_error(f.string())) continue;
    path_value += f.string();
    path_value += process::kPathListSeparator;
  }
  const char* inherited = std::getenv("PATH");
  if (inherited && !text::utf8_error(inherited)) path_value += inherited;
  command.env("PATH", path_value);
}

std::string media_file_arg(const std::string& path) {
  if (path.empty()) return "file:";
  // Program arguments are C strings, so a NUL would cut the name short and the tool would open a
  // different path.
  if (path.find('\0') != std::string::npos)
    throw MediaError("a path must not contain control characters (found U+0000)");
  if (auto kind = platform::non_regular_kind(path)) throw MediaError(platform::not_regular_text(path, *kind));
  std::error_code ec;
  fs::path absolute = fs::absolute(fs::path(path), ec);
  // If no absolute path can be formed, the name goes on as given, still behind "file:".
  return "file:" + (ec ? path : absolute.string());
}

}  // namespace tavro::media
