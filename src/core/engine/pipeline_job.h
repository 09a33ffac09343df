// The record of one pipeline run: built by the job bodies, the studio and the integration
// server's job runner, executed by the pipeline, read by the engine adapters.
//
// The default member values are the values a fresh job has; `id` is left empty here and drawn by
// the pipeline's job constructor.
#pragma once

#include "core/engine/job_kind.h"
#include "types/resource_limits.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tavro::engine {

// Size and quality of the live preview frames.
enum class PreviewQuality : std::uint8_t { Performance = 0, Balanced = 1, Quality = 2 };
// Tone mapping of the live preview frames.
enum class HdrPreviewMode : std::uint8_t { Off = 0, Tonemap = 1, Native = 2 };

struct PipelineJob {
  std::string id;  // lower-case hyphenated UUID version 4
  JobKind kind = JobKind::Upscaling;
  std::filesystem::path input;
  std::filesystem::path output;
  // Engine label: the requested engine, with " (backend)" appended when a backend was given that
  // the engine text does not already name. The adapters derive engine id and backend from it.
  std::string engine;
  std::string model;  // model name; for Custom the plug-in id
  std::string scene_model;
  std::string dedup_mode = "off";
  // Upscaling, Interpolation, Restoration: a custom model name or path that replaces `model`.
  // Effect kinds and Custom: the effect parameter document as JSON text.
  std::optional<std::string> custom_payload;
  // Interpolation: scene-change sensitivity; Restoration: strength in percent; ColorCorrection:
  // colour strength. Absent lets the adapter use its default.
  std::optional<float> strength;
  double dedup_threshold = 0.001;
  std::uint32_t scale = 1;  // upscale factor; interpolation multiplier; colour-fix wavelet levels
  std::uint32_t tile_width = 512;
  std::uint32_t tile_height = 512;
  std::uint32_t max_resolution = 0;
  bool fp16 = false;
  bool tiling = false;
  bool scene_detection = false;
  bool frameskip = false;
  bool rife_tta = false;
  bool rife_uhd = false;
  bool ml_scene_detection = false;
  bool loop_interpolation = false;
  bool experimental_spandrel_direct = false;
  bool sdr_to_hdr10 = false;
  std::string ffmpeg_params = "-c:v libx264 -preset medium -crf 20";
  std::string extension = "mp4";
  // File whose audio is re-muxed after success; the colour-fix adapter's reference video.
  std::optional<std::string> audio_source;
  std::uint32_t streams = 1;
  types::AudioMode audio_mode = types::AudioMode::Copy;
  types::ResourceLimits resource_limits;
  std::uint32_t device_id = 0;
  bool preview_enabled = false;
  PreviewQuality preview_quality = PreviewQuality::Balanced;
  HdrPreviewMode preview_hdr_mode = HdrPreviewMode::Off;
};

}  // namespace tavro::engine
