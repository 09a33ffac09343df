/*
 * Turns engine labels into family ids, backend names and file-safe name parts, and pins the
 * results in tables. The three helpers are tested apart and share no state. The backend helper
 * alone takes a callback, and the tests count its calls to show when the GPU is asked.
 */
#include "core/engine/engine_ids.h"

#include <gtest/gtest.h>

namespace tavro::engine {
namespace {

TEST(EngineIds, SplitBackendSuffixFindsTheEngineFamily) {
  struct Case {
    const char* label;
    const char* id;
  };
  // Community labels lose their prefix, their case and what follows a space. A repeated suffix
  // goes whole, so "foo-trt-trt" gives "foo", but "foo-trt-ncnn" loses just "-ncnn". An empty rest
  // or an unknown label falls back to "esrgan".
  const Case cases[] = {
      {"Community:Foo_Bar-v2-TRT", "foo_bar-v2"},
      {"community:foo-trt-trt", "foo"},
      {"community:foo-trt-ncnn", "foo-trt"},
      {"community:my model-trt", "my"},
      {"community:-trt", "esrgan"},
      {"community:", "esrgan"},
      {"community:rife-pytorch-cuda", "rife"},
      {"RealESRGAN_x4plus", "esrgan"},
      {"ShuffleCUGAN", "shufflecugan"},
      {"RIFE v4.26 heavy", "rife"},
      {"State Space (VFIMamba)", "vfimamba"},
      {"basicvsr++", "basicvsrpp"},
      {"nothing-known", "esrgan"},
      {"cas", "sharpening"},
      {"sharpening (cpu)", "sharpening"},
      {"ema-vfi", "ema"},
      {"hdr convert", "hdr_convert"},
      {"awarpsharp", "warp_sharpen"},
      {"rife (trt)", "rife"},
  };
  for (const Case& c : cases) EXPECT_EQ(split_backend_suffix(c.label), c.id) << c.label;
}

TEST(EngineIds, NormalizeBackendIdTakesTheFirstPatternElseAsksTheGpu) {
  int queries = 0;
  auto nvidia = [&] {
    ++queries;
    return true;
  };
  auto other = [&] {
    ++queries;
    return false;
  };
  struct Case {
    const char* label;
    const char* backend;
  };
  const Case named[] = {
      {"rife-ort-cuda", "ort-cuda"}, {"x-ov-cpu", "ov-cpu"},       {"x-pytorch-cpu", "pytorch"},
      {"TensorRT-RTX", "trt"},       {"esrgan_pytorch_cuda", "pytorch-cuda"}, {"dpir-trt-rtx", "trt-rtx"},
      {"cugan-ncnn", "ncnn"},        {"x-dml", "dml"},            {"DirectML", "dml"},
      {"x-migx", "migx"},            {"x-coreml", "coreml"},      {"ort_coreml", "ort-coreml"},
  };
  for (const Case& c : named) EXPECT_EQ(normalize_backend_id(c.label, nvidia), c.backend) << c.label;
  EXPECT_EQ(queries, 0) << "a named backend needs no GPU query";

  // A bare "trt" or a "(trt)" in parentheses does not name a backend here, so the GPU answer
  // decides.
  for (const char* label : {"rife (trt)", "dml", "trt", "qtgmc", ""}) {
    EXPECT_EQ(normalize_backend_id(label, nvidia), "trt") << label;
    EXPECT_EQ(normalize_backend_id(label, other), "cpu") << label << ": DirectML is not offered on Linux";
  }
  // Five labels, each tried with both callbacks, make 10 queries; a remembered answer would lower
  // the count.
  EXPECT_EQ(queries, 10);
}

// The name is cut at the first unsafe character, not filtered: "a/b" gives "a", not "ab". A
// leading dot therefore leaves an empty name.
TEST(EngineIds, SanitizeVariantNameKeepsTheLeadingSafeRun) {
  EXPECT_EQ(sanitize_variant_name(""), "");
  EXPECT_EQ(sanitize_variant_name("Ab-9_z"), "Ab-9_z");
  EXPECT_EQ(sanitize_variant_name("first second"), "first");
  EXPECT_EQ(sanitize_variant_name(".hidden"), "");
  EXPECT_EQ(sanitize_variant_name("../etc"), "");
  EXPECT_EQ(sanitize_variant_name("a/b"), "a");
}

}  // namespace
}  // namespace tavro::engine
