// The video options a container needs from whichever encoder writes into it, on top of the
// user's own parameters.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavro::media_output {

// AVI stores frames in decoding order without presentation times: frames an encoder reorders
// (B-frames, as x264 and x265 make by default) come back doubled or dropped by a reader that fills
// a constant rate, so nothing is reordered there ("-bf 0"). Other containers need nothing. Placed
// after the user's parameters, these win over theirs.
std::vector<std::string> container_video_options(const std::filesystem::path& output);

}  // namespace tavro::media_output
