#include "core/media/pending_still.h"

#include "core/media/media_tools.h"
#include "core/media/preview_folder.h"
#include "core/media/tool_runs.h"
#include "base/text/text_forms.h"
#include "platform/process/stream_feeder.h"
#include "platform/secure_random.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace tavro::media {

namespace fs = std::filesystem;

PendingStill::PendingStill(const MediaHost* app, double timestamp) {
  output_ = (ensure_preview_frames_dir() / ("frame_" + platform::new_uuid_v4() + ".jpg")).string();
  process::Pipe pipe = process::make_pipe();
  input_ = std::move(pipe.write);
  // A seek on the input would fail on a pipe: the output seek decodes up to the time, which
  // picks the same frame as the two-step seek on the file.
  process::ChildCommand cmd = ffmpeg_command(app);
  cmd.args({"-y", "-i", "pipe:0", "-ss", text::fixed_decimals(timestamp, 3), "-an", "-sn", "-dn", "-frames:v", "1",
            "-q:v", "2", media_file_arg(output_)});
  cmd.stdin_stream(process::Stdio::from_fd(pipe.read.get()));
  // The child is started and waited for on the same thread, which ties it to this process's life.
  done_ = std::async(std::launch::async,
                     [cmd = std::move(cmd), read = std::move(pipe.read)]() mutable {
                       // With its reader gone, a write that FFmpeg left unread (or that no FFmpeg
                       // reads, when it could not start) fails instead of waiting.
                       try {
                         process::ChildOutput out = process::run_to_completion(std::move(cmd));
                         read.reset();
                         return out;
                       } catch (...) {
                         read.reset();
                         throw;
                       }
                     });
}

PendingStill::~PendingStill() {
  input_.reset();
  if (done_.valid()) done_.wait();
}

std::optional<std::string> PendingStill::take(const std::string& video) {
  if (!done_.valid()) return std::nullopt;
  {
    std::ifstream in(video, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    process::StreamFeeder feed(std::move(input_), in ? std::move(bytes) : std::string());
  }
  bool succeeded = false;
  try {
    succeeded = done_.get().status.success();
  } catch (const std::exception&) {
    // Not started: the caller takes the still the usual way.
  }
  if (succeeded && wrote_file(output_)) return output_;
  std::error_code ec;
  fs::remove(output_, ec);
  return std::nullopt;
}

}  // namespace tavro::media
