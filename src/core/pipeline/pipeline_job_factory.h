// Building the record of one run and reading the two live-preview settings from request texts.
#pragma once

#include "core/engine/pipeline_job.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavro::pipeline {

using engine::HdrPreviewMode;
using engine::JobKind;
using engine::PipelineJob;
using engine::PreviewQuality;

// A new record for `kind` reading `input` and writing `output`, with a fresh id and every other
// field at its default. Callers then overwrite what their request sets.
PipelineJob new_pipeline_job(std::string input, std::string output, JobKind kind);

// A random UUID version 4, lower-case and hyphenated (36 characters).
std::string new_job_id();

// Trimmed and lower-cased: "performance", "quality", anything else Balanced.
PreviewQuality parse_preview_quality(std::string_view text);
// Trimmed and lower-cased: "tonemap", "native", anything else Off.
HdrPreviewMode parse_hdr_preview_mode(std::string_view text);

// The product's web address at the end of the output's metadata comment.
inline constexpr const char* kProductSite = "https://tavro.app";

// "Upscaled with tavro - <site>" for Upscaling, "Interpolated ..." and "Restored ..." for the
// other two model kinds; nothing for the effect kinds.
std::optional<std::string> metadata_comment_for(JobKind kind);

}  // namespace tavro::pipeline
