/*
 * Matches the output's extension without regard to case, so "CLIP.AVI" gets the AVI options too.
 */
#include "core/media_output/container_video_options.h"

#include "base/text/ascii.h"

namespace tavro::media_output {

std::vector<std::string> container_video_options(const std::filesystem::path& output) {
  if (text::ascii_lower(output.extension().string()) == ".avi") return {"-bf", "0"};
  return {};
}

}  // namespace tavro::media_output
