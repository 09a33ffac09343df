/*
 * Lists the model files in an engine's folder and finds out which upscaling factors they support.
 * Folder contents are gathered into a map keyed by bare file name, and that name is also what
 * joins a file to its entry in the probe script's answer. ONNX files are examined by Python
 * scripts run as children, while other files, and ONNX files the batch probe gave no entry for,
 * are judged by marks in their names. Factors from either source pass through
 * normalize_supported_scales, so callers see only "2x", "3x" and "4x". Failures of the lookups,
 * the launch and the parsing are turned into FileError.
 */
#include "core/model_probes/model_probes.h"

#include "base/text/ascii.h"
#include "base/text/utf8.h"
#include "core/model_probes/probe_child.h"
#include "core/jobs/inference_lookups.h"
#include "core/jobs/job_error.h"
#include "core/files/file_error.h"
#include "core/python_runtime/python_runtime_locator.h"
#include "platform/known_folders.h"
#include "platform/process/process_error.h"
#include "platform/system_info/os_text.h"

#include "base/json/json_types.h"
#include <sys/stat.h>

#include <set>
#include <sstream>

namespace tavro::model_probes {

using files::FileError;

namespace fs = std::filesystem;

namespace {

// Answers the extension without its dot: "Net.ONNX" gives "onnx". A name without a dot, or with
// its only dot in front, gives an empty string.
std::string lower_extension(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return text::ascii_lower(std::string_view(name).substr(dot + 1));
}

bool is_model_file_name(const fs::path& path) {
  const std::string ext = lower_extension(path);
  return ext == "onnx" || ext == "pth" || ext == "param";
}

std::string engine_key_of(std::string_view engine) {
  // Engine keys are ASCII ids; other letters keep their case.
  return text::ascii_lower(text::trim_unicode_space(engine));
}

// Collects model files from `folder` and its subfolders. `seen` holds the device and inode of each
// folder entered, so a folder reachable by two links is read once as well. If stat fails, the walk
// goes on and the directory iterator reports the error.
void walk(const fs::path& folder, std::map<std::string, fs::path>& found, std::set<std::pair<dev_t, ino_t>>& seen) {
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0 && !seen.insert({st.st_dev, st.st_ino}).second) return;  // a link cycle
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) throw FileError("Failed to read model directory: " + system_info::os_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) throw FileError("Failed to read model entry: " + system_info::os_error_text(ec));
    const fs::path path = it->path();
    const std::string name = path.filename().string();
    // Names are handed out as text and compared with the script's answer, so one that is not UTF-8
    // is left out. For a folder this leaves out its whole content.
    if (!text::is_valid_utf8(name)) continue;
    // macOS stores file attributes in "._name" companions on some volumes; they carry a model's
    // extension but hold no model.
    if (name.size() >= 2 && name.starts_with("._")) continue;
    struct stat entry;
    // stat follows symbolic links, so a linked folder is walked like a real one.
    if (::stat(path.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode)) {
      walk(path, found, seen);
      continue;
    }
    // emplace keeps the first entry: of two files with the same name in different subfolders, the
    // one met first stays.
    if (is_model_file_name(path)) found.emplace(name, path);
  }
  // A failed increment can turn the iterator into the end iterator, which stops the loop before
  // its own check runs; the error is caught here instead.
  if (ec) throw FileError("Failed to read model entry: " + system_info::os_error_text(ec));
}

struct Interpreter {
  python_runtime::PythonRuntime runtime;
  fs::path inference;
};

// Finds the two things a probe needs, the Python runtime and the folder of inference scripts. Both
// lookups have their own error types, rethrown as FileError so that callers handle a single one.
Interpreter interpreter_and_scripts(const ProbePlaces& places) {
  Interpreter found;
  try {
    found.runtime = python_runtime::locate_python_runtime(places.folders);
  } catch (const python_runtime::PythonRuntimeError& e) {
    throw FileError(e.what());
  }
  // The lookup wants a stream to write to; what it writes is dropped.
  std::ostringstream ignored;
  try {
    found.inference = jobs::get_inference_dir(places.folders, ignored);
  } catch (const jobs::JobError& e) {
    throw FileError(e.what());
  }
  return found;
}

std::string trimmed(std::string_view text) { return std::string(text::trim_unicode_space(text)); }

// Rounds down to whole seconds: 1500 ms reads "1".
std::string seconds_text(std::chrono::milliseconds limit) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}

// The scale probe over all ONNX files at once: file name -> scales.
std::map<std::string, std::vector<std::string>> run_onnx_scale_probe(const std::vector<fs::path>& paths,
                                                                     const ProbePlaces& places) {
  const Interpreter found = interpreter_and_scripts(places);
  const fs::path script = found.inference / "utils" / "onnx_scale_probe.py";
  struct stat st;
  if (::stat(script.c_str(), &st) != 0) throw FileError("ONNX probe script not found: " + system_info::path_text(script));
  // The nested braces build an object, {"paths": [...]}. Sending the whole list in one request
  // means a single interpreter start serves all files.
  nlohmann::json request = {{"paths", nlohmann::json::array()}};
  for (const auto& path : paths) request["paths"].push_back(system_info::path_text(path));
  ProbeRun run{found.runtime.executable, found.runtime.home, {script.string()}, request.dump(), places.time_limit};
  ProbeOutcome outcome;
  try {
    outcome = run_probe_script(run);
  } catch (const process::ProcessError& e) {
    throw FileError(std::string("Failed to launch ONNX probe: ") + e.what());
  }
  // Tested before the exit code, so a run that hit the limit is reported as such and not as a
  // script failure.
  if (outcome.timed_out) throw FileError("ONNX probe did not finish within " + seconds_text(places.time_limit) + " s");
  if (outcome.exit_code != 0) {
    std::string err = trimmed(text::lossy_utf8(outcome.err));
    throw FileError(err.empty() ? "ONNX probe exited with non-zero status" : "ONNX probe failed: " + err);
  }
  std::vector<types::OnnxScaleProbeResult> results;
  try {
    results = types::parse_onnx_scale_probe_results(text::lossy_utf8(outcome.out));
  } catch (const std::exception& e) {
    throw FileError(std::string("Failed to parse ONNX probe output: ") + e.what());
  }
  std::map<std::string, std::vector<std::string>> scales;
  // The key is the file name as the script reports it. It must equal the name found by the folder
  // walk, or the caller falls back to the file name's marks.
  for (auto& result : results) scales[result.filename] = normalize_supported_scales(result.supported_scales);
  return scales;
}

}  // namespace

// Gives the runtime lookup and the model lookup the same host folders, so both search the same
// installation. Only the application data folder is asked for separately.
ProbePlaces current_probe_places() {
  ProbePlaces places;
  places.folders = python_runtime::current_host_folders();
  places.models.local_data_dir = places.folders.local_data_dir;
  places.models.resource_dir = places.folders.resource_dir;
  places.models.current_dir = places.folders.current_dir;
  places.models.app_data_dir = platform::app_data_dir();
  return places;
}

// Reduces free-form factor texts to a fixed set. The three flags remove duplicates and fix the
// ascending order; texts that match none of the forms are dropped, so the result can be empty.
std::vector<std::string> normalize_supported_scales(const std::vector<std::string>& texts) {
  bool two = false, three = false, four = false;
  for (const auto& raw : texts) {
    std::string text = text::ascii_lower(trimmed(raw));
    std::string cleaned;
    for (std::size_t i = 0; i < text.size();) {
      // Removes each ".0": "4.0X" is lowered to "4.0x", then '4' is copied, ".0" skipped and 'x'
      // copied, giving "4x". "2.5" keeps its fraction and matches nothing below.
      if (text.compare(i, 2, ".0") == 0) {
        i += 2;
        continue;
      }
      cleaned += text[i++];
    }
    if (cleaned == "2" || cleaned == "2x") two = true;
    if (cleaned == "3" || cleaned == "3x") three = true;
    if (cleaned == "4" || cleaned == "4x") four = true;
  }
  std::vector<std::string> out;
  if (two) out.push_back("2x");
  if (three) out.push_back("3x");
  if (four) out.push_back("4x");
  return out;
}

// Guesses factors from marks anywhere in the name: "net_x4.pth" contains "x4" and gives {"4x"}. A
// name with marks for several factors gives all of them, and one without marks gives an empty
// list.
std::vector<std::string> scale_from_model_filename(std::string_view name) {
  const std::string lower = text::ascii_lower(name);
  auto has = [&](std::initializer_list<const char*> marks) {
    for (const char* mark : marks)
      if (lower.find(mark) != std::string::npos) return true;
    return false;
  };
  std::vector<std::string> hints;
  if (has({"4x", "x4", "scale4", "up4x"})) hints.push_back("4x");
  if (has({"3x", "x3", "scale3", "up3x"})) hints.push_back("3x");
  if (has({"2x", "x2", "scale2", "up2x"})) hints.push_back("2x");
  return normalize_supported_scales(hints);
}

fs::path engine_models_folder(const models::ModelPlaces& places, std::string_view engine_key) {
  // The fallback is a relative path, so it depends on the process's working directory.
  fs::path root = models::primary_models_root(places).value_or(fs::path("src/external/models"));
  return root / std::string(engine_key);
}

void read_model_directory_map(const fs::path& folder, std::map<std::string, fs::path>& found) {
  // Starts empty on each call, so cycles are tracked per walk. Entries already in `found` are kept
  // over new files of the same name.
  std::set<std::pair<dev_t, ino_t>> seen;
  walk(folder, found, seen);
}

// Describes one model file chosen for import. A .pth file is answered at once with a fixed note
// and no child process; only .onnx needs the interpreter and the script.
types::CustomModelImportProbe probe_custom_model_import(const fs::path& model, const ProbePlaces& places) {
  const std::string ext = lower_extension(model);
  if (ext == "pth") {
    types::CustomModelImportProbe probe;
    probe.file_kind = "pth";
    probe.note = kPthPortabilityNote;
    return probe;
  }
  if (ext != "onnx") throw FileError("Probe only supports .onnx and .pth files");

  const Interpreter found = interpreter_and_scripts(places);
  const fs::path script = found.inference / "utils" / "onnx_import_probe.py";
  struct stat st;
  if (::stat(script.c_str(), &st) != 0)
    throw FileError("ONNX import probe script not found: " + system_info::path_text(script));
  // The single model goes as a command-line argument, so no request text is given, unlike in the
  // batch probe.
  ProbeRun run{found.runtime.executable, found.runtime.home, {script.string(), model.string()}, std::nullopt,
               places.time_limit};
  ProbeOutcome outcome;
  try {
    outcome = run_probe_script(run);
  } catch (const process::ProcessError& e) {
    throw FileError(std::string("Failed to launch ONNX import probe: ") + e.what());
  }
  if (outcome.timed_out)
    throw FileError("ONNX import probe did not finish within " + seconds_text(places.time_limit) + " s");
  if (outcome.exit_code != 0) {
    std::string err = trimmed(text::lossy_utf8(outcome.err));
    throw FileError(err.empty() ? "ONNX import probe exited with non-zero status" : "ONNX import probe failed: " + err);
  }
  const std::string out = text::lossy_utf8(outcome.out);
  try {
    types::CustomModelImportProbe probe = types::parse_onnx_import_probe_output(out);
    // The script may word a factor as "2" or "2.0"; after this it reads "2x", like the batch
    // results.
    probe.supported_scales = normalize_supported_scales(probe.supported_scales);
    return probe;
  } catch (const std::exception& e) {
    // Quotes only the start of the output, which keeps the error text short when the script
    // printed a lot.
    throw FileError(std::string("Failed to parse ONNX import probe output: ") + e.what() +
                       " (stdout: " + text::lossy_prefix(out, 200) + ")");
  }
}

namespace {

// The model files in the engine's folder of the runtime, by name; none for an unknown engine or a
// missing folder.
std::map<std::string, fs::path> engine_model_files(std::string_view engine, const ProbePlaces& places) {
  const std::string key = engine_key_of(engine);
  // An empty key would make the folder the models root itself and list the files of all engines.
  if (key.empty()) return {};
  const fs::path folder = engine_models_folder(places.models, key);
  struct stat st;
  // Tested first because the walk throws for a folder it cannot open, while a missing one simply
  // means no models.
  if (::stat(folder.c_str(), &st) != 0) return {};
  std::map<std::string, fs::path> found;
  read_model_directory_map(folder, found);
  return found;
}

}  // namespace

std::vector<std::string> list_bundled_models_for_engine(std::string_view engine, const ProbePlaces& places) {
  const std::map<std::string, fs::path> found = engine_model_files(engine, places);
  std::vector<std::string> names;
  // The map is ordered by name, so the list is sorted by byte value and free of duplicates.
  for (const auto& [name, path] : found) names.push_back(name);
  return names;
}

// Answers one result for each model file, in name order. A failed batch probe does not fail the
// call: the files are then judged by their names.
std::vector<types::OnnxScaleProbeResult> probe_bundled_models_for_engine(std::string_view engine,
                                                                         const ProbePlaces& places) {
  const std::map<std::string, fs::path> found = engine_model_files(engine, places);
  std::vector<fs::path> onnx;
  for (const auto& [name, path] : found)
    if (lower_extension(path) == "onnx") onnx.push_back(path);
  std::map<std::string, std::vector<std::string>> probed;
  // Without ONNX files no interpreter is looked up or started.
  if (!onnx.empty()) {
    try {
      probed = run_onnx_scale_probe(onnx, places);
    } catch (const FileError&) {
      probed.clear();  // the file names decide
    }
  }
  std::vector<types::OnnxScaleProbeResult> results;
  for (const auto& [name, path] : found) {
    auto hit = probed.find(name);
    // An entry from the probe wins even when its list is empty, so an ONNX file for which the
    // script found no usable factor is not given one from its name.
    std::vector<std::string> scales = hit != probed.end() ? hit->second : scale_from_model_filename(name);
    if (scales.empty() && lower_extension(path) != "onnx") scales = scale_from_model_filename(name);
    results.push_back({name, normalize_supported_scales(scales)});
  }
  return results;
}

}  // namespace tavro::model_probes
