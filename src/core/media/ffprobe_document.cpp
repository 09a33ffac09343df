/*
 * Adapts the shared ffprobe reader for the media commands: picks the strict or the section-wise
 * parse, finds a stream by type and turns rate text into a number.
 */
#include "core/media/ffprobe_document.h"

#include "base/text/text_forms.h"

namespace tavro::media {

FfprobeOutput parse_ffprobe_output(std::string_view text, bool complete) {
  if (complete) return types::parse_ffprobe_output(text);
  types::FfprobeSections sections = types::parse_ffprobe_sections(text);
  return FfprobeOutput{std::move(sections.streams), std::move(sections.format)};
}

const FfprobeStream* first_stream(const FfprobeOutput& doc, std::string_view type) {
  // The result points into doc.streams, so the document must outlive it and its stream list must
  // stay unchanged; do not pass a temporary and keep the pointer.
  for (const auto& s : doc.streams)
    if (s.codec_type == type) return &s;
  return nullptr;
}

std::optional<double> parse_rate(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto slash = text->find('/');
  // Exactly one slash is required: "30000/1001" gives about 29.97, while "25" and "1/2/3" give
  // nothing.
  if (slash == std::string::npos || text->find('/', slash + 1) != std::string::npos) return std::nullopt;
  auto num = text::parse_decimal(std::string_view(*text).substr(0, slash));
  auto den = text::parse_decimal(std::string_view(*text).substr(slash + 1));
  if (!num || !den) return std::nullopt;
  // Answers "0/0" with 0 rather than letting the division produce NaN or infinity.
  if (*den == 0) return 0.0;
  return *num / *den;
}

}  // namespace tavro::media
