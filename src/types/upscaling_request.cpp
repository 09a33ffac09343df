/*
 * Maps the JSON of an upscaling job to an UpscalingRequest. One table lists the keys, spec() wraps
 * it, and match_upscaling_request_field looks keys up in that spec. The keys are in snake_case,
 * unlike the camelCase keys of the studio requests.
 */
#include "types/upscaling_request.h"

namespace tavro::types {

namespace {

// The first eight keys are required. Defaulted keys fall back to the initializers in the struct,
// such as 2 streams, 512 by 512 tiles and AudioMode::Copy, while optional keys fill std::optional
// members. Related keys are read independently: "shape_override" can be true with no
// "shape_dimensions", so test the optional before using it. "dimensions" is a pair, for example
// [1920, 1080], and "trim_timestamps" stays one text that is not split here.
constexpr json::Field<UpscalingRequest> kUpscalingRequestFields[] = {
    json::required<&UpscalingRequest::input_file>("input_file"),
    json::required<&UpscalingRequest::output_dir>("output_dir"),
    json::required<&UpscalingRequest::dimensions>("dimensions"),
    json::required<&UpscalingRequest::scale>("scale"),
    json::required<&UpscalingRequest::engine>("engine"),
    json::required<&UpscalingRequest::model>("model"),
    json::required<&UpscalingRequest::ffmpeg_params>("ffmpeg_params"),
    json::required<&UpscalingRequest::extension>("extension"),
    json::defaulted<&UpscalingRequest::streams>("streams"),
    json::defaulted<&UpscalingRequest::tiling>("tiling"),
    json::defaulted<&UpscalingRequest::frameskip>("frameskip"),
    json::defaulted<&UpscalingRequest::tile_width>("tile_width"),
    json::defaulted<&UpscalingRequest::tile_height>("tile_height"),
    json::defaulted<&UpscalingRequest::fp16>("fp16"),
    json::defaulted<&UpscalingRequest::preview_enabled>("preview_enabled"),
    json::defaulted<&UpscalingRequest::preview_quality>("preview_quality"),
    json::defaulted<&UpscalingRequest::preview_hdr_mode>("preview_hdr_mode"),
    json::defaulted<&UpscalingRequest::sdr_to_hdr10>("sdr_to_hdr10"),
    json::optional<&UpscalingRequest::custom_model>("custom_model"),
    json::defaulted<&UpscalingRequest::shape_override>("shape_override"),
    json::optional<&UpscalingRequest::shape_dimensions>("shape_dimensions"),
    json::optional<&UpscalingRequest::trim_timestamps>("trim_timestamps"),
    json::defaulted<&UpscalingRequest::device_id>("device_id"),
    json::optional<&UpscalingRequest::file_out>("file_out"),
    json::defaulted<&UpscalingRequest::resource_limits>("resource_limits"),
    json::defaulted<&UpscalingRequest::max_resolution>("max_resolution"),
    json::optional<&UpscalingRequest::backend>("backend"),
    json::defaulted<&UpscalingRequest::experimental_spandrel_direct>("experimental_spandrel_direct"),
    json::defaulted<&UpscalingRequest::audio_mode>("audio_mode"),
};

}  // namespace

UpscalingRequest read_upscaling_request(const Json& value) { return json::read_value<UpscalingRequest>(value); }
// The returned optional has to be tested for presence, since a held 0 is a match too.
std::optional<std::size_t> match_upscaling_request_field(std::string_view key) {
  return json::match_field(json::RecordTraits<UpscalingRequest>::spec(), key);
}

}  // namespace tavro::types

namespace tavro::json {

const RecordSpec<types::UpscalingRequest>& RecordTraits<types::UpscalingRequest>::spec() {
  // Made on the first call and shared by later ones, so callers may keep the reference.
  static const RecordSpec<types::UpscalingRequest> spec{"UpscalingRequest", types::kUpscalingRequestFields};
  return spec;
}

}  // namespace tavro::json
