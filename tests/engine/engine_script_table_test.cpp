/*
 * Checks which script adapter the lookup returns for a job kind, by concrete type or, for kinds
 * that share an adapter, by object address.
 */
#include "core/engine/custom_plugin_engine_script.h"
#include "core/engine/effect_engine_scripts.h"
#include "core/engine/engine_script.h"
#include "core/engine/interpolation_engine_script.h"
#include "core/engine/restoration_engine_script.h"
#include "core/engine/upscaling_engine_script.h"

#include <gtest/gtest.h>

namespace tavro::engine {
namespace {

// The cast works on a pointer, so a wrong adapter gives null and a failed expectation instead of a
// thrown std::bad_cast.
template <typename Adapter>
bool is(JobKind kind) {
  return dynamic_cast<const Adapter*>(&engine_script_for(kind)) != nullptr;
}

TEST(EngineScriptTable, EachKindHasItsAdapter) {
  EXPECT_TRUE(is<UpscalingEngineScript>(JobKind::Upscaling));
  EXPECT_TRUE(is<InterpolationEngineScript>(JobKind::Interpolation));
  EXPECT_TRUE(is<RestorationEngineScript>(JobKind::Restoration));
  EXPECT_TRUE(is<ColorFixEngineScript>(JobKind::ColorCorrection));
  EXPECT_TRUE(is<ChromaKeyEngineScript>(JobKind::ChromaKey));
  EXPECT_TRUE(is<CustomPluginEngineScript>(JobKind::Custom));
  // The loop relies on enum order: a kind inserted between Sharpening and Descale is expected to
  // share their adapter too.
  for (int k = static_cast<int>(JobKind::Sharpening); k <= static_cast<int>(JobKind::Descale); ++k) {
    EXPECT_EQ(&engine_script_for(static_cast<JobKind>(k)), &engine_script_for(JobKind::Sharpening)) << k;
  }
  EXPECT_TRUE(is<BackendScriptEngineScript>(JobKind::Descale));
  EXPECT_EQ(job_kind_name(JobKind::QTGMC), "QTGMC");
  EXPECT_EQ(job_kind_name(JobKind::ColorCorrection), "ColorCorrection");
}

}  // namespace
}  // namespace tavro::engine
