// The sound of a run's audio source, kept within reach while the run lasts. The source's container
// is opened, and its index read, as the run starts; when the source is cut short meanwhile (a file
// still being written, or truncated by another program) FFmpeg may no longer read it at all (an
// MP4 whose index was at its end), but the sound it still holds up to the cut can be copied out
// through the index read before.
#pragma once

#include "core/pipeline/ffmpeg_libraries.h"

#include <filesystem>

namespace tavro::pipeline {

class HeldSourceSound {
 public:
  // Opens `source`; nothing is held when it cannot be read or has no audio stream.
  explicit HeldSourceSound(const std::filesystem::path& source);

  bool held() const { return input_ != nullptr; }

  // Copies the audio packets that can still be read, as they are, into `scratch` (Matroska).
  // False when nothing is held, none could be read or the file could not be written (no file is
  // left then).
  bool copy_to(const std::filesystem::path& scratch) const;

 private:
  InputHeader input_;
};

}  // namespace tavro::pipeline
