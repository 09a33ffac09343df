// Looking into model files without running a job: what a file picked for import is (an ONNX graph
// examined by the runtime's import probe script, or a PyTorch checkpoint), which model files the
// runtime holds for an engine, and which upscaling factors each supports.
//
// The probe scripts run as children of the runtime's Python with a time limit; a child that
// overruns it is killed with everything it started.
//
// Each function that can fail throws files::FileError with the text the page receives.
#pragma once

#include "core/models/model_roots.h"
#include "core/python_runtime/host_folders.h"
#include "types/model_probe_records.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::model_probes {

inline constexpr const char* kPthPortabilityNote =
    "PyTorch checkpoints are not portable across architectures: they only work with the exact model code they were "
    "trained for. Classify this file under the matching Tavro algorithm.";

// Where the probes look: the folders the interpreter, the inference scripts and the model roots
// are found from, and how long one probe child may run.
struct ProbePlaces {
  python_runtime::HostFolders folders;
  models::ModelPlaces models;
  std::chrono::milliseconds time_limit{std::chrono::seconds(60)};
};

ProbePlaces current_probe_places();

// "2", "2x", " 2.0X " count as 2x (likewise 3 and 4); other texts are dropped; the answer lists
// "2x", "3x", "4x" in that order, each once.
std::vector<std::string> normalize_supported_scales(const std::vector<std::string>& texts);

// The factors a file name hints at ("x4", "4x", "scale4", "up4x" and the same for 2 and 3).
std::vector<std::string> scale_from_model_filename(std::string_view name);

// The engine's folder under the primary model root ("src/external/models" without one).
std::filesystem::path engine_models_folder(const models::ModelPlaces& places, std::string_view engine_key);

// The .onnx, .pth and .param files under `folder` at any depth (links followed, each folder once),
// by file name in byte order; of two equal names the one met first stays.
void read_model_directory_map(const std::filesystem::path& folder, std::map<std::string, std::filesystem::path>& found);

types::CustomModelImportProbe probe_custom_model_import(const std::filesystem::path& model, const ProbePlaces& places);
std::vector<std::string> list_bundled_models_for_engine(std::string_view engine, const ProbePlaces& places);
std::vector<types::OnnxScaleProbeResult> probe_bundled_models_for_engine(std::string_view engine,
                                                                         const ProbePlaces& places);

}  // namespace tavro::model_probes
