// The video frames a partial output holds, read in this process through FFmpeg's demuxers: no
// program is started, so nothing that ends the application's children (a stop's last sweep) can
// end the reading, and the decision to keep or remove the file costs no program start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tavro::pipeline {

// The packets of the first video stream of `file`; nothing when its container cannot be opened or
// holds no video stream.
std::optional<std::uint64_t> read_partial_frames(const std::filesystem::path& file);

// Where a fragmented MP4 (or MOV) file stops being whole: the start of its first fragment whose
// boxes run past the file's end (its writer was killed in the middle of a write). Nothing when
// every box is whole or the file is no such container.
std::optional<std::uint64_t> broken_fragment_at(const std::filesystem::path& file);

// The partial output a run is left with after its encoder was killed: a fragment cut short is cut
// off, so that a player or decoder meets only whole frames, then its frames are read. Nothing (and
// the file as it was) when it cannot be read; 0 when it holds no frame.
std::optional<std::uint64_t> finish_partial_frames(const std::filesystem::path& file);

}  // namespace tavro::pipeline
