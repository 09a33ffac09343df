/*
 * Pins down three things callers rely on: the values a new job starts with, how the two preview
 * settings are read from text, and which job kinds come with a metadata comment. The tests share
 * no state and call the functions directly, so they need no folder, child process or media file,
 * and "in.mp4" is never created here.
 */
#include "core/pipeline/pipeline_job_factory.h"

#include <gtest/gtest.h>

#include <regex>

using namespace tavro::pipeline;

TEST(PipelineJobRecord, FreshJobHasTheDefaults) {
  PipelineJob job = new_pipeline_job("in.mp4", "out/clip.mp4", JobKind::Sharpening);
  // The match covers the whole string: 36 lower-case characters with the 4 and the [89ab] that
  // mark a random (version 4) UUID.
  EXPECT_TRUE(std::regex_match(job.id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << job.id;
  EXPECT_EQ(job.kind, JobKind::Sharpening);
  EXPECT_EQ(job.input, "in.mp4");
  EXPECT_EQ(job.output, "out/clip.mp4");
  EXPECT_EQ(job.tile_width, 512u);
  EXPECT_EQ(job.tile_height, 512u);
  EXPECT_EQ(job.scale, 1u);
  EXPECT_EQ(job.streams, 1u);
  EXPECT_DOUBLE_EQ(job.dedup_threshold, 0.001);
  EXPECT_EQ(job.dedup_mode, "off");
  EXPECT_EQ(job.ffmpeg_params, "-c:v libx264 -preset medium -crf 20");
  EXPECT_EQ(job.extension, "mp4");
  EXPECT_FALSE(job.preview_enabled);
  EXPECT_EQ(job.preview_quality, PreviewQuality::Balanced);
  EXPECT_EQ(job.preview_hdr_mode, HdrPreviewMode::Off);
  EXPECT_EQ(job.resource_limits, tavro::types::ResourceLimits{});
  EXPECT_EQ(job.device_id, 0u);
  EXPECT_FALSE(job.fp16 || job.tiling || job.scene_detection || job.sdr_to_hdr10 || job.loop_interpolation);
  // Equal arguments must still give different ids, so an id can't be derived from the paths or the
  // kind.
  EXPECT_NE(new_pipeline_job("a", "b", JobKind::Upscaling).id, new_pipeline_job("a", "b", JobKind::Upscaling).id);
}

TEST(PipelineJobRecord, PreviewSettingsParseTrimmedAndCaseBlind) {
  EXPECT_EQ(parse_preview_quality("  QUALITY \t"), PreviewQuality::Quality);
  // The no-break space is two bytes in UTF-8 (C2 A0). A trim that knows only ASCII blanks would
  // leave it in place, and the answer would be Balanced.
  EXPECT_EQ(parse_preview_quality("\u00a0performance"), PreviewQuality::Performance);
  // Unknown and empty text fall back to Balanced instead of failing, so "balanced" gets the same
  // answer as a typo.
  for (const char* other : {"balanced", "fast", ""}) EXPECT_EQ(parse_preview_quality(other), PreviewQuality::Balanced);
  EXPECT_EQ(parse_hdr_preview_mode("Native"), HdrPreviewMode::Native);
  EXPECT_EQ(parse_hdr_preview_mode(" tonemap "), HdrPreviewMode::Tonemap);
  for (const char* other : {"tone-map", "on", ""}) EXPECT_EQ(parse_hdr_preview_mode(other), HdrPreviewMode::Off);
}

TEST(PipelineJobRecord, OnlyTheModelKindsCarryAComment) {
  EXPECT_EQ(metadata_comment_for(JobKind::Upscaling), std::string("Upscaled with tavro - ") + kProductSite);
  EXPECT_EQ(metadata_comment_for(JobKind::Interpolation), std::string("Interpolated with tavro - ") + kProductSite);
  EXPECT_EQ(metadata_comment_for(JobKind::Restoration), std::string("Restored with tavro - ") + kProductSite);
  for (JobKind k : {JobKind::ColorCorrection, JobKind::QTGMC, JobKind::Custom}) EXPECT_FALSE(metadata_comment_for(k));
}
