/*
 * Converts a job's own .pth model to ONNX next to the source file, once the cheap reasons to do
 * nothing have been ruled out. The checks run from the job's text to the backend to the disk, and
 * the Python runtime and the conversion script are looked up only when a conversion is really due.
 */
#include "core/engine/pth_conversion_step.h"
#include "base/text/path_exists.h"
#include "base/text/utf8.h"

#include "core/engine/adapter_support.h"
#include "core/engine/engine_ids.h"
#include "core/engine/engine_script.h"
#include "core/engine/script_locator.h"
#include "core/models/diagnostics.h"
#include "core/models/model_names.h"
#include "core/models/model_roots.h"
#include "core/models/pth_conversion.h"

namespace tavro::engine {

namespace fs = std::filesystem;

void convert_custom_pth_model(const EngineHost& host, const PipelineJob& job) {
  if (is_community_engine(job.engine)) return;
  if (!job.custom_payload) return;
  const fs::path source(*job.custom_payload);
  const std::string source_name = source.filename().native();
  // The extension is read only from a name that is valid UTF-8; any other name is passed over
  // without an error.
  if (!text::is_valid_utf8(source_name) || models::file_name_extension(source_name) != "pth") return;

  const std::string backend = normalize_backend_id(job.engine, gpu_test(host));
  if (is_pytorch_backend(backend) || job.experimental_spandrel_direct) {
    models::diagnostic_line("[ModelConversion] Skipping PTH->ONNX conversion (backend=" + backend +
                            ", experimental_spandrel_direct=" + (job.experimental_spandrel_direct ? "true" : "false") +
                            ")");
    return;
  }

  fs::path target = source;
  target.replace_extension("onnx");
  // Only existence is tested: later runs with the same .pth reuse this file, and removing it makes
  // the conversion run again.
  if (text::path_exists(target)) {
    models::diagnostic_line("[ModelConversion] ONNX model already exists: " + target.string());
    return;
  }
  models::diagnostic_line("[ModelConversion] Converting PTH to ONNX: " + source.string() + " -> " + target.string());

  const PythonRuntime python = host.locate_python_runtime();
  // The name is relative to the inference folders the locator tries, so "../utils" means the
  // folder beside "inference".
  const fs::path script = locate_inference_script(host, "../utils/convert_model_esrgan.py");
  if (!text::path_exists(script)) throw EngineError("Conversion script not found: " + script.string());

  models::PthConversion conversion{python.interpreter, python.home, script, source, target, job.fp16, host.job_group()};
  try {
    models::run_pth_to_onnx_conversion(conversion);
  } catch (const models::ConversionError& error) {
    // Callers of the preparation step expect EngineError, so the converter's exception is rethrown
    // as that type with its text unchanged.
    throw EngineError(error.what());
  }
}

}  // namespace tavro::engine
