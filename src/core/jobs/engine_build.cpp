/*
 * Runs trtexec as a child process and streams its output to the interface. run_trtexec first
 * settles what can be refused, namely the program, the model, the extra arguments and both output
 * paths, so that a refusal comes before any process exists. It then starts the line readers,
 * records the child, waits for it and joins the readers before answering. The path checks compare
 * resolved paths, so they need the canonical root that tensorrt_output_root returns.
 */
#include "core/jobs/engine_build.h"
#include "base/text/utf8.h"
#include "base/text/ascii.h"

#include "core/jobs/inference_lookups.h"
#include "core/jobs/job_error.h"
#include "core/jobs/trtexec_args.h"
#include "core/engine/adapter_support.h"
#include "core/pipeline/active_pipelines.h"
#include "core/pipeline/pipeline_job_factory.h"
#include "platform/process/child.h"
#include "platform/process/process_error.h"
#include "platform/process/stream_readers.h"

#include <cstdlib>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

namespace tavro::jobs {

namespace fs = std::filesystem;

namespace {

// Whether the file system answers for the path; a link counts, whether or not its target exists.
bool entry_exists(const fs::path& p) {
  // symlink_status looks at the link itself, so a dangling link stops the ancestor walk in
  // validate_tensorrt_output_path and then fails to resolve, instead of being passed over as
  // absent. Errors such as a denied lookup count as not existing.
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

[[noreturn]] void outside_root(const fs::path& root, const fs::path& candidate) {
  throw JobError("TensorRT outputs must stay within " + root.string() + ": " + candidate.string());
}

// The runtime's folders trtexec needs its libraries from, then this process's PATH.
std::string trtexec_path_variable(const fs::path& r, bool plugin_folder_first) {
  std::vector<fs::path> folders;
  // Searched first only when trtexec itself was found in this folder; a trtexec from bin gets bin
  // first.
  if (plugin_folder_first) folders.push_back(r / "vapoursynth64" / "plugins" / "vsmlrt-cuda");
  folders.push_back(r / "bin");
  folders.push_back(r);
  for (const fs::path& optional : {r / "Scripts", r / "Lib", r / "Library" / "bin", r / "bin" / "x64", r / "nvvm" / "bin"})
    if (is_dir(optional)) folders.push_back(optional);
  std::set<std::string> seen;
  std::string value;
  for (const fs::path& f : folders) {
    // Folders that differ only in ASCII letter case count as one, and the earlier one keeps its
    // place because PATH is searched in order.
    if (!seen.insert(text::ascii_lower(f.string())).second) continue;
    if (!value.empty()) value += ':';
    value += f.string();
  }
  const char* own = std::getenv("PATH");
  value += ':';
  if (own && text::is_valid_utf8(own)) value += own;
  return value;
}

// Starts a reader in the caller's optional, so the reader lives on after this call. Its callback
// holds env by reference, so env must outlive the reader, while the event name is copied. A
// missing pipe leaves the optional empty. Lines that are not UTF-8 are dropped, and an exception
// from emit is swallowed so that a failing interface cannot disturb the build.
void forward_lines(process::UniqueFd fd, const std::string& event, const EngineBuildEnvironment& env,
                   std::optional<process::LineReader>& reader) {
  if (!fd) return;
  reader.emplace(std::move(fd), process::LineOptions{}, [&env, event](std::string_view line) {
    if (!text::is_valid_utf8(line)) return;
    try {
      env.emit(event, std::string(line));
    } catch (...) {
    }
  });
}

}  // namespace

// For "net.onnx" with fp16 at 1920 by 1080 this gives "net-fp16_1920x1080.engine", so builds of
// one model at other sizes or precisions get their own files.
std::string default_engine_file_name(const fs::path& onnx, bool fp16, std::uint32_t width, std::uint32_t height) {
  std::string stem = onnx.stem().string();
  if (stem.empty() || !text::is_valid_utf8(stem)) stem = "model";
  return stem + "-" + (fp16 ? "fp16" : "fp32") + "_" + std::to_string(width) + "x" + std::to_string(height) + ".engine";
}

fs::path tensorrt_output_root(const EngineBuildEnvironment& env) {
  std::optional<fs::path> app_data = env.app_data_dir ? env.app_data_dir() : std::nullopt;
  if (!app_data) throw JobError("Failed to resolve app data dir: the application data folder is unknown");
  const fs::path root = *app_data / ".tavro" / "models" / "engine";
  std::error_code ec;
  // Creation comes first because canonical fails on a path that does not exist.
  fs::create_directories(root, ec);
  if (ec) throw JobError("Failed to create TensorRT output root " + root.string() + ": " + ec.message());
  fs::path resolved = fs::canonical(root, ec);
  if (ec) throw JobError("Failed to resolve TensorRT output root " + root.string() + ": " + ec.message());
  return resolved;
}

// Checks containment twice: on the nearest existing ancestor before any folder is made, and on the
// parent once it exists. With root "/d/engine", the request "../x.engine" normalizes to
// "/d/x.engine"; its nearest existing ancestor is at best "/d" or the file itself, both outside,
// so it is refused and nothing is created.
fs::path validate_tensorrt_output_path(const fs::path& root, const std::string& requested, const fs::path& fallback) {
  const std::string trimmed(text::trim_unicode_space(requested));
  fs::path candidate;
  if (trimmed.empty()) candidate = fallback;
  else if (fs::path(trimmed).is_absolute()) candidate = fs::path(trimmed);
  else candidate = root / trimmed;
  // ".." is taken by its words, so a refused path never leaves folders behind on its way out.
  candidate = candidate.lexically_normal();

  const fs::path name = candidate.filename();
  if (name.empty() || name == "." || name == "..")
    throw JobError("TensorRT output path must include a filename: " + candidate.string());

  fs::path ancestor = candidate;
  // Climbs to the first path that exists, since only that can be resolved. For "a/b/m.engine"
  // under an otherwise empty root it stops at the root. A path equal to its own parent is the top
  // of the file system and ends the climb.
  while (!entry_exists(ancestor)) {
    if (!ancestor.has_parent_path() || ancestor.parent_path() == ancestor)
      throw JobError("Could not find an existing ancestor for TensorRT output path " + candidate.string());
    ancestor = ancestor.parent_path();
  }
  std::error_code ec;
  const fs::path resolved_ancestor = fs::canonical(ancestor, ec);
  if (ec) throw JobError("Failed to resolve path " + ancestor.string() + ": " + ec.message());
  if (!engine::path_within(resolved_ancestor, root)) outside_root(root, candidate);

  if (!candidate.has_parent_path()) throw JobError("Invalid TensorRT output path: " + candidate.string());
  const fs::path parent = candidate.parent_path();
  fs::create_directories(parent, ec);
  if (ec) throw JobError("Failed to create TensorRT directory " + parent.string() + ": " + ec.message());
  const fs::path resolved_parent = fs::canonical(parent, ec);
  if (ec) throw JobError("Failed to resolve TensorRT directory " + parent.string() + ": " + ec.message());
  // Also catches an absolute request that names the root folder itself: the root passes the first
  // check, but its parent lies outside.
  if (!engine::path_within(resolved_parent, root)) outside_root(root, candidate);
  return candidate;
}

std::string run_trtexec(const EngineBuildEnvironment& env, const types::BuildEngineOptions& options) {
  // env.pipelines must be set; it is dereferenced without a test.
  pipeline::RunningPipelines& pipelines = *env.pipelines;
  const pipeline::RunningPipelines::Watch watch(pipelines, env.group);
  const fs::path r = find_bundled_python_env(env.folders).root;
  const fs::path in_plugins = r / "vapoursynth64" / "plugins" / "vsmlrt-cuda" / "trtexec.exe";
  const fs::path in_bin = r / "bin" / "trtexec.exe";
  fs::path trtexec;
  // The copy in the plug-in folder wins when both exist, and the choice also decides the PATH
  // order below.
  if (entry_exists(in_plugins)) trtexec = in_plugins;
  else if (entry_exists(in_bin)) trtexec = in_bin;
  else throw JobError("trtexec.exe not found at " + in_plugins.string() + " or " + in_bin.string());

  std::error_code ec;
  // Resolving requires the model to exist. It also means the default engine name comes from a
  // link's target: a link "latest.onnx" to "net.onnx" gives a name starting with "net".
  const fs::path onnx = fs::canonical(fs::path(options.onnx_path), ec);
  if (ec) throw JobError("Failed to resolve ONNX path " + options.onnx_path + ": " + ec.message());
  for (const std::string& arg : options.extra_args)
    if (auto refusal = refuse_trtexec_extra_arg(arg)) throw JobError(*refusal);

  const fs::path root = tensorrt_output_root(env);
  const fs::path engine = validate_tensorrt_output_path(
      root, options.engine_path, root / default_engine_file_name(onnx, options.fp16, options.width, options.height));
  // A blank cache setting puts the cache beside the engine, for example "net.engine.cache". It
  // passes the same check because the request may name a path of its own.
  const fs::path cache = validate_tensorrt_output_path(root, options.timing_cache, fs::path(engine.string() + ".cache"));

  process::ChildCommand cmd(trtexec.string());
  cmd.args(trtexec_args(onnx, engine, cache, options.fp16, options.extra_args))
      .env("PATH", trtexec_path_variable(r, trtexec == in_plugins))
      .stdin_stream(process::Stdio::null())
      .stdout_stream(process::Stdio::piped())
      .stderr_stream(process::Stdio::piped())
      .no_window()
      .join(env.group);
  std::optional<process::Child> child;
  try {
    child.emplace(process::spawn(cmd));
  } catch (const process::ProcessError& e) {
    throw JobError(std::string("Failed to spawn trtexec: ") + e.what());
  }
  // Both pipes are read while trtexec runs. If one filled up unread, trtexec would block on
  // writing and the wait below would not end.
  std::optional<process::LineReader> out, err;
  forward_lines(child->take_stdout(), "engine-build-stdout", env, out);
  forward_lines(child->take_stderr(), "engine-build-stderr", env, err);
  // Recorded with the running pipelines' children, so that a stop request or the exit ends the
  // build like any other processing child (a stop that already came ends it at once).
  const std::string run_id = "engine-build-" + pipeline::new_job_id();
  // Clears the record on every way out, including the throws below. It stands before record_child
  // so that an exception there is covered too, and after run_id, which it refers to and must not
  // outlive.
  struct Forget {
    pipeline::RunningPipelines& pipelines;
    const std::string& id;
    ~Forget() { pipelines.clear_children(id); }
  } forget{pipelines, run_id};
  // When recording is refused the child is killed, but the code still goes on to wait, so that the
  // process is collected and its readers are joined.
  if (!pipelines.record_child(run_id, *watch.group(), pipeline::ChildRole::FFmpeg, {child->pid(), child->start_time()}))
    child->kill_group();
  const process::ExitStatus status = child->wait();
  // Every line is sent before the answer.
  if (out) out->join();
  if (err) err->join();
  if (status.success()) return kEngineBuilt;
  if (status.code) throw JobError("trtexec failed with exit code: " + std::to_string(*status.code));
  // No exit code is present here, so the status describes the ending in words.
  throw JobError("trtexec failed: " + status.describe());
}

}  // namespace tavro::jobs
