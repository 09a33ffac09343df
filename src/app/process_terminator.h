// Ends the processes this application owns: every running job through its cancel token (its
// children with everything they started), the running pipelines' children, every other child this
// process started and has not reaped (with its descendants), and, as the last safety net, any
// VSPipe, FFmpeg, ffprobe, Python or trtexec process whose parent chain leads back
// to this process (media tools, engine builds, a second job). Processes of other programs with
// the same names are left alone. Also drops warm runners and preview sessions.
#pragma once

#include <chrono>
#include <string>

namespace tavro::surface {
struct AppServices;
}

namespace tavro::app {

// A user's stop, or the exit, lets each running FFmpeg finish its file after its input ended for as
// long as it makes progress; it gives up on encoders that made none for this long.
inline constexpr std::chrono::milliseconds kStopFinishGrace{10000};

// The summary text; throws std::runtime_error with the failure text when nothing could be killed
// but something failed, or when a warm registry cannot be cleared. Works on the application's
// running jobs, running pipelines and warm-runner pool. With a `finish_grace`, the running
// pipelines first get their input ended and the time to finish their output files while they make
// progress, giving up after `finish_grace` without any (a stop and the exit keep a readable
// partial output).
std::string kill_app_owned_processes(const surface::AppServices& services,
                                     std::chrono::milliseconds finish_grace = std::chrono::milliseconds(0));

// The names searched for children of this process.
bool is_inference_process_name(const std::string& name);

}  // namespace tavro::app
