// Transparency: telling whether a video carries an alpha channel, splitting the alpha plane into
// an opaque greyscale video, and merging a colour and an alpha video into VP9 with alpha.
#pragma once

#include "core/media/media_host.h"

#include <string>
#include <string_view>

namespace tavro::media {

// Whether a pixel format carries alpha (FFmpeg's alpha flag: rgba, bgra, argb, abgr, the yuva,
// gbrap, ayuv and ya families, and pal8 whose palette has an alpha value).
bool pixel_format_has_alpha(std::string_view pix_fmt);

// What the first video stream says about alpha: its pixel format, or the alpha_mode tag that
// VP8/VP9 in WebM use (their pixel format reads yuv420p; only the libvpx decoders keep the alpha).
struct AlphaProbe {
  std::string codec_name;
  std::string pix_fmt;
  bool alpha_mode = false;
  bool has_alpha() const { return alpha_mode || pixel_format_has_alpha(pix_fmt); }
};

// Never fails because of the file (a missing or unreadable file has no alpha); throws
// MediaError "ffprobe failed: ..." when ffprobe cannot be started.
bool detect_alpha_channel(const MediaHost* app, const std::string& input_path);

// Answers `output_path` unchanged; throws MediaError "Alpha extraction failed: ...".
std::string extract_alpha_channel(const MediaHost* app, const std::string& input_path,
                                  const std::string& output_path);

// Answers `output_path` unchanged; throws MediaError "Alpha merge failed: ...".
std::string merge_alpha_channel(const MediaHost* app, const std::string& rgb_path, const std::string& alpha_path,
                                const std::string& output_path);

}  // namespace tavro::media
