/*
 * Supplies the small value-building steps of a run: a fresh record with its random id, the preview
 * settings read from request texts, and the comment written into the output. Unrecognised setting
 * text selects a default instead of raising an error.
 */
#include "core/pipeline/pipeline_job_factory.h"
#include "base/text/utf8.h"
#include "base/text/ascii.h"

#include "platform/secure_random.h"

#include <cctype>
#include <cstdio>

namespace tavro::pipeline {

std::string new_job_id() {
  auto b = platform::random_bytes(16);
  // The high four bits become 4, the UUID version, and the low four stay random: 0xAB turns into
  // 0x4B.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  // The top two bits become binary 10, the UUID variant: 0xFF turns into 0xBF.
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  // Room for 32 hex digits, 4 hyphens and the terminating null.
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

PipelineJob new_pipeline_job(std::string input, std::string output, JobKind kind) {
  PipelineJob job;
  job.id = new_job_id();
  job.kind = kind;
  job.input = std::filesystem::path(std::move(input));
  job.output = std::filesystem::path(std::move(output));
  return job;
}

PreviewQuality parse_preview_quality(std::string_view text) {
  std::string t = text::ascii_lower(text::trim_unicode_space(text));
  if (t == "performance") return PreviewQuality::Performance;
  if (t == "quality") return PreviewQuality::Quality;
  // Empty or misspelled text also ends here, so callers cannot tell it from a deliberate choice.
  return PreviewQuality::Balanced;
}

HdrPreviewMode parse_hdr_preview_mode(std::string_view text) {
  std::string t = text::ascii_lower(text::trim_unicode_space(text));
  if (t == "tonemap") return HdrPreviewMode::Tonemap;
  if (t == "native") return HdrPreviewMode::Native;
  return HdrPreviewMode::Off;
}

std::optional<std::string> metadata_comment_for(JobKind kind) {
  const char* word = nullptr;
  switch (kind) {
    case JobKind::Upscaling: word = "Upscaled"; break;
    case JobKind::Interpolation: word = "Interpolated"; break;
    case JobKind::Restoration: word = "Restored"; break;
    default: return std::nullopt;
  }
  return std::string(word) + " with tavro - " + kProductSite;
}

}  // namespace tavro::pipeline
