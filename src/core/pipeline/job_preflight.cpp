/*
 * Runs child programs ahead of a job's real work and turns a failed start or a failed exit into a
 * PipelineError. convert_gif_for_job has FFmpeg write a copy into the cache folder and answers the
 * path the job reads from then on; preflight_torch_cuda has the runtime's Python describe its
 * PyTorch and splits the answer into fields. Both return before starting a child when the input or
 * the engine needs none.
 */
#include "core/pipeline/job_preflight.h"
#include "base/text/ascii.h"
#include "base/text/utf8.h"

#include "core/pipeline/job_input_checks.h"
#include "core/pipeline/pipeline_error.h"
#include "core/python_runtime/python_command.h"
#include "platform/process/process_error.h"
#include "platform/process/run_to_completion.h"

#include <cctype>
#include <system_error>

namespace tavro::pipeline {

namespace fs = std::filesystem;

namespace {

// The text after the last dot decides, not the content: "A.GIF" matches, while a file named just
// ".gif" counts as having no extension.
bool is_gif(const fs::path& input) {
  const std::string name = input.filename().string();
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string ext = name.substr(dot + 1);
  return text::ascii_iequals(ext, "gif");
}

std::string trimmed_lossy(const std::string& bytes) {
  return std::string(text::trim_unicode_space(text::lossy_prefix(bytes, bytes.size())));
}

}  // namespace

std::string convert_gif_for_job(const MediaTools& tools, const LogFn& log, const std::string& input,
                                const fs::path& cache_dir) {
  const fs::path in(input);
  if (!is_gif(in)) return input;
  std::error_code ec;
  fs::create_directories(cache_dir, ec);
  if (ec) throw PipelineError("Failed to create cache dir: " + ec.message());
  const std::string name = in.filename().string();
  // Only the last extension is replaced, so "a.b.gif" becomes "a.b.mkv"; is_gif has already made
  // sure that a dot is there.
  const fs::path out = cache_dir / (name.substr(0, name.rfind('.')) + ".mkv");
  // A log function that throws must not fail the conversion, since the message is only
  // information.
  try {
    log("[tavro] Converting GIF to video..");
  } catch (...) {
  }
  process::ChildCommand cmd = tools.ffmpeg_command();
  // With -y FFmpeg overwrites a file of the same stem left by an earlier conversion instead of
  // asking.
  cmd.args({"-y", "-loglevel", "error", "-i", ffmpeg_file_arg(in), ffmpeg_file_arg(out)});
  process::ChildOutput result;
  try {
    result = process::run_to_completion(std::move(cmd));
  } catch (const process::ProcessError& e) {
    throw PipelineError(std::string("Failed to execute GIF conversion: ") + e.what());
  }
  if (!result.status.success()) throw PipelineError("GIF preparation has failed");
  return out.string();
}

void preflight_torch_cuda(const engine::EngineHost& host, const std::string& engine, const std::string& label,
                          const std::optional<std::string>& backend) {
  if (!backend_requires_cuda_torch(engine, backend)) return;
  engine::PythonRuntime python;
  try {
    python = host.locate_python_runtime();
  } catch (const std::exception& e) {
    throw PipelineError("Failed to resolve bundled Python for " + label + ": " + e.what());
  }
  process::ChildCommand cmd = python_runtime::python_runtime_command(python.interpreter, python.home);
  // In the host's job group the probe ends together with the job's other children when the group
  // is ended.
  cmd.args({"-c", kTorchCudaProbe}).join(host.job_group());
  process::ChildOutput out;
  try {
    out = process::run_to_completion(std::move(cmd));
  } catch (const process::ProcessError& e) {
    throw PipelineError("Failed to probe PyTorch CUDA runtime for " + label + ": " + e.what());
  }
  // A Python that started but failed, for example because torch cannot be imported, ends here with
  // its own error output in the message; a ProcessError above covers a run that could not be
  // carried out.
  if (!out.status.success()) {
    std::string err = trimmed_lossy(out.err);
    if (err.empty()) err = "python probe exited with non-zero status";
    throw PipelineError(label + " backend preflight failed while probing bundled PyTorch runtime: " + err);
  }
  const std::string answer = trimmed_lossy(out.out);
  std::string fields[3];
  bool present[3] = {false, false, false};
  std::size_t start = 0;
  // Splits at the first two bars, and the third field takes whatever remains. "2.1.0|0|" gives
  // "2.1.0", "0" and an empty text, so the job is refused with CUDA version 'None'. An answer
  // without a bar fills only the first field, which also counts as no CUDA.
  for (int i = 0; i < 3; ++i) {
    present[i] = true;
    if (i == 2) {
      fields[i] = answer.substr(start);
      break;
    }
    auto bar = answer.find('|', start);
    fields[i] = answer.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  const std::string torch_version = present[0] ? fields[0] : "unknown";
  const bool cuda = present[1] && fields[1] == "1";
  const std::string cuda_version = present[2] && !fields[2].empty() ? fields[2] : "None";
  if (cuda) return;
  throw PipelineError(label + " backend '" + backend.value_or("pytorch-cuda") +
                      "' requires CUDA-enabled PyTorch, but bundled runtime reports CPU-only torch (torch='" +
                      torch_version + "', torch.version.cuda='" + cuda_version +
                      "'). Reinstall Dependencies (PyTorch + TensorRT stack) and ensure the bundled environment "
                      "keeps a CUDA torch wheel; or choose a non-CUDA backend/engine.");
}

}  // namespace tavro::pipeline
