// libFuzzer target over the JSON text reader and the record readers. Every input must end in a
// record or in one ReadError; anything else (a crash, another exception, a leak, a hang) is a fault.
#include "json/document.h"
#include "json/record_reader.h"
#include "types/cain_trt_request.h"
#include "types/effect_request.h"
#include "types/engine_build_options.h"
#include "types/media_tool_args.h"
#include "types/studio_plan.h"
#include "types/studio_requests.h"
#include "types/upscaling_request.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace tavro;

namespace {

template <typename T>
void read_both_ways(std::string_view text, const json::Json* value) {
  try {
    json::read_from_text<T>(text);
  } catch (const json::ReadError&) {
  }
  if (!value) return;
  try {
    json::read_value<T>(json::View(*value));
  } catch (const json::ReadError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  json::Json value;
  bool parsed = false;
  try {
    value = json::parse(text);
    parsed = true;
  } catch (const json::ReadError&) {
  }
  if (parsed) {
    // What was read writes back and reads again to the same value.
    std::string written = value.dump();
    if (json::parse(written) != value) std::abort();
    json::describe_found(value);
  }
  const json::Json* v = parsed ? &value : nullptr;
  read_both_ways<types::UpscalingRequest>(text, v);
  read_both_ways<types::CainTrtRequest>(text, v);
  read_both_ways<types::EffectRequest>(text, v);
  read_both_ways<types::BuildEngineOptions>(text, v);
  read_both_ways<std::vector<types::VideoSegment>>(text, v);
  read_both_ways<std::vector<types::PreviewEffectStep>>(text, v);
  read_both_ways<types::StudioPlan>(text, v);
  read_both_ways<types::RunStudioPlanRequest>(text, v);
  read_both_ways<types::RenderStudioPreviewRequest>(text, v);
  return 0;
}
