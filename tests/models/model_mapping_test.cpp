/*
 * Fixes how an engine name and a model name together become a model file name. One test runs a
 * table of pairs through map_model_to_file, one reads the log line written for each kind of
 * decision, and the last walks the family tables themselves. That walk feeds each alias back
 * through the public function, so the tables and the lookup order are checked against each other.
 */
#include "core/models/model_mapping.h"

#include <gtest/gtest.h>

namespace tavro::models {
namespace {

TEST(ModelsMapping, MapsByFamilyAndRifeVersion) {
  struct Case {
    const char* engine;
    const char* model;
    const char* expected;
  };
  // The RIFE rows show the version rule: a leading 4 is taken as the major version and the rest
  // follows the dot, so 426 gives 4.26 and 46 gives 4.6, while 17 has no leading 4 and gives 4.17.
  // Nothing after the hyphen leaves "4." with an empty minor part. A name without the "rife-"
  // start comes back unchanged.
  const Case cases[] = {
      {"RealESRGAN-trt", "AnimeVideoV3", "animevideov3.onnx"},
      {"realcugan", "up2x-latest-conservative", "up2x-latest-conservative"},  // key has no separators
      {"shufflecugan", "shufflecugan", "dravik_shufflecugan.onnx"},           // family order beats "cugan"
      {"rife-cain", "rvp-v2", "rvp-v2"},                                      // RIFE rule wins
      {"rife", "RIFE-426-Heavy", "rife_v4.26_heavy.onnx"},
      {"rife", "rife-46", "rife_v4.6.onnx"},
      {"rife", "rife-17", "rife_v4.17.onnx"},
      {"rife", "rife-", "rife_v4..onnx"},
      {"rife", "RIFE_v4.6", "RIFE_v4.6"},
      {"cain-trt", "RVP-V2", "rvpv2.onnx"},
      {"gmfss", "gmf-fortuna-union", "GMFSS - Fortuna Union"},
      {"dpir", "Denoise", "drunet_color.onnx"},
      {"scunet", "denoise", "denoise"},
      {"State Space (trt)", "vfimamba-s", "VFIMamba_S"},
      {"esrgan", "2xAnimeSharpV3fp16", "2x-AnimeSharpV3-fp16.onnx"},
      {"mia-vsr", "MIAVSR_REDS.onnx", "MIAVSR_REDS_x4.pth"},
      {"unknown-engine", "Some_Model", "Some_Model"},
      {"ema-vfi", "ema", "ema_vfi.onnx"},
  };
  for (const Case& c : cases) EXPECT_EQ(map_model_to_file(c.engine, c.model), c.expected) << c.engine << " " << c.model;
}

TEST(ModelsMapping, LogsEachDecision) {
  ::testing::internal::CaptureStderr();
  map_model_to_file("RealESRGAN-trt", "AnimeVideoV3");
  map_model_to_file("realcugan", "up2x-latest-conservative");
  map_model_to_file("rife", "RIFE_v4.6");
  map_model_to_file("other", "Keep");
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The engine is logged in lower case, the model name as the caller wrote it.
  EXPECT_NE(log.find("[tavro][model-mapping] engine: realesrgan-trt, model_name: AnimeVideoV3\n"), std::string::npos);
  EXPECT_NE(log.find("[tavro][model-mapping] mapped esrgan: animevideov3 -> animevideov3.onnx\n"), std::string::npos);
  EXPECT_NE(log.find("[tavro][model-mapping] cugan passthrough: up2x-latest-conservative\n"), std::string::npos);
  // The left side is the lower-cased name and the right side the answer, which keeps the caller's
  // capitals.
  EXPECT_NE(log.find("[tavro][model-mapping] mapped rife fallback: rife_v4.6 -> RIFE_v4.6\n"), std::string::npos);
  EXPECT_NE(log.find("[tavro][model-mapping] passthrough: Keep\n"), std::string::npos);
}

TEST(ModelsMapping, TablesHoldEveryFamilyWithLowerCaseKeys) {
  std::size_t entries = 0;
  for (const ModelFamily& family : model_families()) {
    EXPECT_FALSE(family.words.empty()) << family.label;
    for (const ModelAlias& alias : family.aliases) {
      ++entries;
      for (char c : alias.key) EXPECT_FALSE(c >= 'A' && c <= 'Z') << alias.key;
      // The lookup goes through the family's first word, so this also fails when an earlier family
      // claims that word and hides the alias.
      EXPECT_EQ(map_model_to_file(family.words.front(), alias.key), alias.file) << family.label << " " << alias.key;
    }
  }
  // Both totals are exact, so adding or removing a family or an alias means changing them here.
  EXPECT_EQ(model_families().size(), 28u);
  EXPECT_EQ(entries, 60u);
}

}  // namespace
}  // namespace tavro::models
