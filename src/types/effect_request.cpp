/*
 * Maps the JSON request of an effect job onto EffectRequest by a table of keys.
 * read_effect_request hands the value to the generic reader, which reaches the table through
 * RecordTraits::spec(); match_effect_request_field looks a key up in that same spec, so both work
 * from one set of keys. The spec is built on first use and is constant from then on.
 */
#include "types/effect_request.h"

namespace tavro::types {

namespace {

// The first six keys must be present; the rest may be left out. The table holds no default values:
// those stand as member initialisers in the header. Keep the entries in the order of the members,
// since records also have an array form, in which position decides.
constexpr json::Field<EffectRequest> kEffectRequestFields[] = {
    json::required<&EffectRequest::input_file>("input_file"),
    json::required<&EffectRequest::output_dir>("output_dir"),
    json::required<&EffectRequest::effect_type>("effect_type"),
    json::required<&EffectRequest::engine>("engine"),
    json::required<&EffectRequest::ffmpeg_params>("ffmpeg_params"),
    json::required<&EffectRequest::extension>("extension"),
    json::defaulted<&EffectRequest::streams>("streams"),
    json::defaulted<&EffectRequest::fp16>("fp16"),
    json::optional<&EffectRequest::output_filename>("output_filename"),
    json::defaulted<&EffectRequest::resource_limits>("resource_limits"),
    json::defaulted<&EffectRequest::max_resolution>("max_resolution"),
    json::defaulted<&EffectRequest::preview_enabled>("preview_enabled"),
    json::defaulted<&EffectRequest::preview_quality>("preview_quality"),
    json::defaulted<&EffectRequest::preview_hdr_mode>("preview_hdr_mode"),
    json::defaulted<&EffectRequest::sdr_to_hdr10>("sdr_to_hdr10"),
    json::optional<&EffectRequest::backend>("backend"),
    json::defaulted<&EffectRequest::effect_params>("effect_params"),
    json::optional<&EffectRequest::custom_plugin_id>("custom_plugin_id"),
    json::optional<&EffectRequest::custom_plugin_kind>("custom_plugin_kind"),
    json::optional<&EffectRequest::custom_repo_root>("custom_repo_root"),
    json::defaulted<&EffectRequest::audio_mode>("audio_mode"),
};

}  // namespace

EffectRequest read_effect_request(const Json& value) { return json::read_value<EffectRequest>(value); }
std::optional<std::size_t> match_effect_request_field(std::string_view key) {
  return json::match_field(json::RecordTraits<EffectRequest>::spec(), key);
}

}  // namespace tavro::types

namespace tavro::json {

// The table sits in an unnamed namespace, so this definition has to stay in the same source file.
const RecordSpec<types::EffectRequest>& RecordTraits<types::EffectRequest>::spec() {
  static const RecordSpec<types::EffectRequest> spec{"EffectRequest", types::kEffectRequestFields};
  return spec;
}

}  // namespace tavro::json
