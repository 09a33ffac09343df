/*
 * Finds what the older design left in the legacy folder and answers which partial output is the
 * newest. Entries are told apart by name alone. The cleanup deletes temporary JSON files and
 * reports the partial outputs it found; the query for the newest asks the ledger first and looks
 * in the legacy folder only when that names nothing.
 */
#include "core/files/partial_outputs.h"
#include "base/text/utf8.h"

#include "core/files/file_access.h"
#include "core/files/file_ops.h"
#include "core/pipeline/partial_output_ledger.h"
#include "platform/known_folders.h"
#include "platform/system_info/os_text.h"
#include "core/files/file_error.h"

#include <sys/stat.h>

#include <ctime>

namespace tavro::files {

namespace fs = std::filesystem;

namespace {

fs::path legacy_output_dir() {
  auto cache = platform::cache_dir();
  if (!cache) throw FileError("Could not determine cache directory");
  return *cache / "tavro";
}

// The entry names of the folder that are valid UTF-8, in listing order; empty when the folder
// cannot be read.
std::vector<std::string> entry_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // An error while listing ends the loop, and the names read so far are returned.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (text::is_valid_utf8(name)) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

bool is_legacy_partial_output(std::string_view name) {
  return name.starts_with("interp_tmp_") || name.starts_with("upscale_tmp_") ||
         name.starts_with("restoration_tmp_") || name.starts_with("effect_tmp_");
}

bool is_legacy_temp_json(std::string_view name) {
  return name.starts_with("tmp_") && name.ends_with(".json");
}

std::vector<fs::path> list_legacy_partial_outputs() {
  fs::path folder = legacy_output_dir();
  std::vector<fs::path> out;
  for (const auto& name : entry_names(folder))
    if (is_legacy_partial_output(name)) out.push_back(folder / name);
  return out;
}

std::string finalize_partial_output(const std::function<void(std::string_view)>& diagnostic) {
  // An empty std::function would throw when called, so messages then go to stderr_line.
  auto diag = diagnostic ? diagnostic : std::function<void(std::string_view)>(system_info::stderr_line);
  diag("[Cleanup] finalize_partial_output: scanning for legacy temp files...");
  fs::path folder = legacy_output_dir();
  for (const auto& name : entry_names(folder)) {
    if (!is_legacy_temp_json(name)) continue;
    // The error code is false on success, so the message appears only for a file that was removed;
    // a failed removal is passed over silently.
    if (!remove_file(folder / name)) diag("[Cleanup] Removed temp JSON: " + name);
  }
  std::vector<fs::path> partials;
  try {
    partials = list_legacy_partial_outputs();
  } catch (const FileError&) {
  }
  if (partials.empty()) {
    diag("[Cleanup] No legacy partial output files found (expected for direct-output pipeline).");
    // The temporary JSON files have been dealt with by now, so this error does not mean that
    // nothing was deleted.
    throw FileError("no_legacy_temp_files");
  }
  std::string n = std::to_string(partials.size());
  diag("[Cleanup] Found " + n + " legacy partial file(s)");
  return "Cleaned up " + n + " legacy temporary file(s)";
}

std::optional<std::string> get_latest_partial_output(const FileAccess& grants, pipeline::PartialOutputRecords& records) {
  // The partial outputs this application's jobs left behind come first: only one the page may
  // reach is named.
  if (auto data = platform::app_data_dir())
    if (auto left = pipeline::latest_partial_output_left(
            records, *data / ".tavro", [&grants](const fs::path& p) { return grants.record_place_allowed(p); }))
      return system_info::path_text(*left);
  std::optional<fs::path> newest;
  timespec newest_time{0, 0};
  for (const auto& p : list_legacy_partial_outputs()) {
    struct stat st;
    // A failed stat leaves the time at zero, so the file loses to those with a later time but is
    // still named when it is alone.
    timespec t{0, 0};
    if (::stat(p.c_str(), &st) == 0) t = st.st_mtim;
    bool later = t.tv_sec > newest_time.tv_sec || (t.tv_sec == newest_time.tv_sec && t.tv_nsec >= newest_time.tv_nsec);
    // The first file is taken whatever its time, even one before 1970. On equal times the one
    // listed later wins: 100 s 5 ns replaces an earlier 100 s 5 ns.
    if (!newest || later) {
      newest = p;
      newest_time = t;
    }
  }
  if (!newest) return std::nullopt;
  return system_info::path_text(*newest);
}

}  // namespace tavro::files
