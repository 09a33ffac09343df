// A still of a video decoded and encoded inside this process, through FFmpeg's own libraries:
// the picture `ffmpeg -ss <seconds> -i <video> -frames:v 1 -q:v 2 <still>.jpg` writes (the same
// decoder, the same conversion to full-range YUV and the same JPEG encoder at the same quality),
// without the tens of milliseconds an FFmpeg start costs. Meant for short clips this application
// rendered itself; anything it does not handle is left to FFmpeg.
#pragma once

#include <filesystem>

namespace tavro::pipeline {

// Writes the first frame at or after `seconds` (to the millisecond, as FFmpeg reads the time) of
// `video`'s one video stream as a JPEG at `still`. False, with no file written, when it cannot:
// the libraries are missing, the file cannot be read or decoded, it holds more than one video
// stream or a rotation, or no frame lies at or after the time. The caller then asks FFmpeg.
bool write_decoded_still(const std::filesystem::path& video, double seconds, const std::filesystem::path& still);

// Whether the libraries write_decoded_still() needs are there (loaded on the first ask).
bool decoded_stills_available();

}  // namespace tavro::pipeline
