// The checks a job body runs before it builds a PipelineJob: the output file name, the absolute
// output folder, the minimum frame count of the input, the size limits of an upscaled output and
// whether an engine needs the CUDA build of PyTorch. Each failure is one text (PipelineError).
#pragma once

#include "core/pipeline/media_tools.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tavro::pipeline {

inline constexpr std::uint32_t kMaxOutputSide = 16'384;
inline constexpr std::uint64_t kMaxOutputPixels = 268'435'456;

// With a custom name: its checks, then the name itself when it already ends in a known container
// extension, else the name + "." + extension. Without: "<input stem>_<model part><suffix>.<ext>"
// ("<stem>_<model part>-frames" for a frame-sequence output).
std::string validate_output_filename(const std::string& input_path, const std::string& model,
                                     const std::string& extension, const std::optional<std::string>& custom_name,
                                     const std::string& suffix);

// An absolute folder as it is; a relative one below the working folder.
std::filesystem::path current_dir_checked(const std::string& folder);

// Probes the input's first `minimum` frames with ffprobe; fewer fail with
// "<label> requires at least <minimum> frames, but the selected clip has <count>.".
void ensure_min_source_frames(const MediaTools& tools, const std::string& input_path, std::uint64_t minimum,
                              const std::string& label);

// Output sides at most 16,384 and at most 268,435,456 pixels.
void check_upscale_limits(std::uint32_t width, std::uint32_t height, std::uint32_t scale);

bool backend_requires_cuda_torch(const std::string& engine, const std::optional<std::string>& backend);

}  // namespace tavro::pipeline
