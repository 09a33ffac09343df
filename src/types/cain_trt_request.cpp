/*
 * Describes the JSON form of CainTrtRequest in one table of fields and hands it to the generic
 * record reader through RecordTraits. Reading a request and matching a single key both rest on
 * that table, so they agree on the accepted names.
 */
#include "types/cain_trt_request.h"

namespace tavro::types {

namespace {

// Each entry ties a JSON key to a member and says whether the key is required, defaulted or
// optional. Renaming a member without its entry stops the build, but a changed key text compiles
// and alters what callers must send. A new member needs its own entry to be read, and marking it
// required turns away requests from senders that do not know it yet.
constexpr json::Field<CainTrtRequest> kCainTrtRequestFields[] = {
    json::required<&CainTrtRequest::input_file>("input_file"),
    json::required<&CainTrtRequest::output_dir>("output_dir"),
    json::required<&CainTrtRequest::model>("model"),
    json::required<&CainTrtRequest::dimensions>("dimensions"),
    json::required<&CainTrtRequest::engine>("engine"),
    json::required<&CainTrtRequest::fp16>("fp16"),
    json::required<&CainTrtRequest::streams>("streams"),
    json::required<&CainTrtRequest::scene_detection>("scene_detection"),
    json::required<&CainTrtRequest::frameskip>("frameskip"),
    json::required<&CainTrtRequest::tiling>("tiling"),
    json::required<&CainTrtRequest::tile_width>("tile_width"),
    json::required<&CainTrtRequest::tile_height>("tile_height"),
    json::required<&CainTrtRequest::preview_enabled>("preview_enabled"),
    json::defaulted<&CainTrtRequest::preview_quality>("preview_quality"),
    json::defaulted<&CainTrtRequest::preview_hdr_mode>("preview_hdr_mode"),
    json::defaulted<&CainTrtRequest::sdr_to_hdr10>("sdr_to_hdr10"),
    json::required<&CainTrtRequest::ffmpeg_params>("ffmpeg_params"),
    json::defaulted<&CainTrtRequest::padding>("padding"),
    json::defaulted<&CainTrtRequest::pad_width>("pad_width"),
    json::defaulted<&CainTrtRequest::pad_height>("pad_height"),
    json::defaulted<&CainTrtRequest::sensitivity>("sensitivity"),
    json::defaulted<&CainTrtRequest::sensitivity_value>("sensitivity_value"),
    json::defaulted<&CainTrtRequest::rife_tta>("rife_tta"),
    json::defaulted<&CainTrtRequest::rife_uhd>("rife_uhd"),
    json::optional<&CainTrtRequest::rife_engine>("rife_engine"),
    json::optional<&CainTrtRequest::engine_dimensions>("engine_dimensions"),
    json::optional<&CainTrtRequest::dynamic_shape>("dynamic_shape"),
    json::optional<&CainTrtRequest::trt_enabled>("trt_enabled"),
    json::optional<&CainTrtRequest::output_filename>("output_filename"),
    json::defaulted<&CainTrtRequest::resource_limits>("resource_limits"),
    json::defaulted<&CainTrtRequest::dedup_mode>("dedup_mode"),
    json::defaulted<&CainTrtRequest::dedup_threshold>("dedup_threshold"),
    json::defaulted<&CainTrtRequest::loop_interpolation>("loop_interpolation"),
    json::defaulted<&CainTrtRequest::max_resolution>("max_resolution"),
    json::optional<&CainTrtRequest::backend>("backend"),
    json::defaulted<&CainTrtRequest::ml_scene_detection>("ml_scene_detection"),
    json::defaulted<&CainTrtRequest::scene_model>("scene_model"),
    json::defaulted<&CainTrtRequest::audio_mode>("audio_mode"),
    json::defaulted<&CainTrtRequest::multi>("multi"),
};

}  // namespace

// Takes JSON that is already parsed, unlike the bundle manifest's readers, which start from text.
CainTrtRequest read_cain_trt_request(const Json& value) { return json::read_value<CainTrtRequest>(value); }
// Looks the key up in the spec without reading a value; the optional result leaves room for a key
// that matches no field.
std::optional<std::size_t> match_cain_trt_request_field(std::string_view key) {
  return json::match_field(json::RecordTraits<CainTrtRequest>::spec(), key);
}

}  // namespace tavro::types

namespace tavro::json {

// The spec is a function-local static: it is built once, on first use, even when several threads
// call at the same time, and later calls return the same object.
const RecordSpec<types::CainTrtRequest>& RecordTraits<types::CainTrtRequest>::spec() {
  static const RecordSpec<types::CainTrtRequest> spec{"CainTrtRequest", types::kCainTrtRequestFields};
  return spec;
}

}  // namespace tavro::json
