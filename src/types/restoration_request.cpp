/*
 * Reads a restoration job request from a parsed JSON value through one key table. The key matcher
 * uses the same spec as the reader, so a changed row affects both. Nested limits and the audio
 * mode are read by the rules of their own types.
 */
#include "types/restoration_request.h"

namespace tavro::types {

namespace {

// The first six keys must be present; the rest may be missing. A request with just those six gets
// 2 streams, strength 25, preview off with quality "balanced", and audio mode Copy. Rows follow
// the struct's declaration order, which the array form depends on, so a row inserted in the middle
// shifts the later elements.
constexpr json::Field<RestorationRequest> kRestorationRequestFields[] = {
    json::required<&RestorationRequest::input_file>("input_file"),
    json::required<&RestorationRequest::output_dir>("output_dir"),
    json::required<&RestorationRequest::engine>("engine"),
    json::required<&RestorationRequest::model>("model"),
    json::required<&RestorationRequest::ffmpeg_params>("ffmpeg_params"),
    json::required<&RestorationRequest::extension>("extension"),
    json::defaulted<&RestorationRequest::streams>("streams"),
    json::defaulted<&RestorationRequest::strength>("strength"),
    json::defaulted<&RestorationRequest::fp16>("fp16"),
    json::optional<&RestorationRequest::output_filename>("output_filename"),
    json::defaulted<&RestorationRequest::resource_limits>("resource_limits"),
    json::defaulted<&RestorationRequest::max_resolution>("max_resolution"),
    json::defaulted<&RestorationRequest::preview_enabled>("preview_enabled"),
    json::defaulted<&RestorationRequest::preview_quality>("preview_quality"),
    json::defaulted<&RestorationRequest::preview_hdr_mode>("preview_hdr_mode"),
    json::defaulted<&RestorationRequest::sdr_to_hdr10>("sdr_to_hdr10"),
    json::optional<&RestorationRequest::backend>("backend"),
    json::defaulted<&RestorationRequest::audio_mode>("audio_mode"),
};

}  // namespace

RestorationRequest read_restoration_request(const Json& value) { return json::read_value<RestorationRequest>(value); }
std::optional<std::size_t> match_restoration_request_field(std::string_view key) {
  return json::match_field(json::RecordTraits<RestorationRequest>::spec(), key);
}

}  // namespace tavro::types

namespace tavro::json {

const RecordSpec<types::RestorationRequest>& RecordTraits<types::RestorationRequest>::spec() {
  static const RecordSpec<types::RestorationRequest> spec{"RestorationRequest", types::kRestorationRequestFields};
  return spec;
}

}  // namespace tavro::json
