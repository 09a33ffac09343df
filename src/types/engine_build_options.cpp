/*
 * Reads the options of a TensorRT engine build from a parsed JSON value. The generic reader and
 * the key lookup both go through RecordTraits::spec(), so one table decides which keys exist and
 * which must be present.
 */
#include "types/engine_build_options.h"

namespace tavro::types {

namespace {

// width, height and fp16 are required, so a successful read does not fall back on the header's
// zeros; engine_path, timing_cache and extra_args may be left out and are then empty.
constexpr json::Field<BuildEngineOptions> kBuildEngineOptionsFields[] = {
    json::required<&BuildEngineOptions::onnx_path>("onnx_path"),
    json::defaulted<&BuildEngineOptions::engine_path>("engine_path"),
    json::required<&BuildEngineOptions::width>("width"),
    json::required<&BuildEngineOptions::height>("height"),
    json::required<&BuildEngineOptions::fp16>("fp16"),
    json::defaulted<&BuildEngineOptions::timing_cache>("timing_cache"),
    json::defaulted<&BuildEngineOptions::extra_args>("extra_args"),
};

}  // namespace

BuildEngineOptions read_build_engine_options(const Json& value) { return json::read_value<BuildEngineOptions>(value); }
std::optional<std::size_t> match_build_engine_options_field(std::string_view key) {
  return json::match_field(json::RecordTraits<BuildEngineOptions>::spec(), key);
}

}  // namespace tavro::types

namespace tavro::json {

const RecordSpec<types::BuildEngineOptions>& RecordTraits<types::BuildEngineOptions>::spec() {
  static const RecordSpec<types::BuildEngineOptions> spec{"BuildEngineOptions", types::kBuildEngineOptionsFields};
  return spec;
}

}  // namespace tavro::json
