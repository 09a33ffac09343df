#include "core/pipeline/run_pipeline_job.h"
#include "platform/system_info/os_text.h"
#include "platform/atomic_file.h"
#include "base/env_overrides.h"
#include "base/text/text_forms.h"

#include "core/engine/job_kind.h"
#include "core/pipeline/active_pipelines.h"
#include "core/cache_cleanup/run_files.h"
#include "platform/regular_file.h"
#include "platform/same_file.h"
#include "core/pipeline/audio_remux.h"
#include "core/pipeline/expected_frames.h"
#include "core/media_output/disk_write_failure.h"
#include "core/media_output/finished_output.h"
#include "core/pipeline/failure_texts.h"
#include "core/pipeline/ffmpeg_builder.h"
#include "core/pipeline/frame_total_note.h"
#include "core/pipeline/held_source_sound.h"
#include "core/pipeline/pipeline_error.h"
#include "core/pipeline/output_reservations.h"
#include "core/pipeline/partial_frames.h"
#include "core/pipeline/partial_output_ledger.h"
#include "core/pipeline/pipeline_job_factory.h"
#include "core/pipeline/stderr_capture.h"
#include "core/pipeline/vapoursynth_child.h"
#include "core/pipeline/y4m_pump.h"
#include "platform/process/child.h"
#include "platform/process/process_error.h"
#include "platform/process/process_tree.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>

namespace tavro::pipeline {

namespace fs = std::filesystem;
using engine::HdrPreviewMode;
using engine::PipelineJob;

namespace {

// Calls into an engine adapter or the host: their failure texts end the run unchanged.
template <typename F>
auto host_call(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const PipelineError&) {
    throw;
  } catch (const std::exception& e) {
    throw PipelineError(e.what());
  }
}

// What preparation hands to every attempt.
struct Prepared {
  engine::ResolvedEngineScript resolved;
  fs::path param_file;
  engine::PythonRuntime python;
  fs::path vspipe;
  std::optional<std::string> comment;
};

// Removes the parameter file and forgets the run's children at the end of the run.
class RunCleanup {
 public:
  RunCleanup(RunningPipelines& pipelines, std::string run_id) : pipelines_(pipelines), run_id_(std::move(run_id)) {}
  ~RunCleanup() {
    if (param_file_) {
      std::error_code ec;
      fs::remove(*param_file_, ec);
    }
    pipelines_.clear_children(run_id_);
  }
  // The file belongs to this run: an exit before the run's end removes it too.
  void param_file_written(fs::path p, const fs::path& cache_dir, cache_cleanup::RunFileRecords* records) {
    param_file_ = std::move(p);
    if (records) owned_.emplace(*records, cache_dir, *param_file_);
  }

 private:
  RunningPipelines& pipelines_;
  std::string run_id_;
  std::optional<fs::path> param_file_;
  std::optional<cache_cleanup::RunFile> owned_;
};

process::ChildCommand vspipe_command(const PipelineJob& job, const Prepared& p) {
  const std::string param = p.param_file.string();
  process::ChildCommand c(p.vspipe.string());
  c.args({"-c", "y4m", p.resolved.script_path.string(), "-", "--arg", "tmp=" + param});
  c.env("tmp", param);
  apply_pipeline_env(c, p.python.home, p.resolved.script_path);
  c.stdin_stream(process::Stdio::null())
      .stdout_stream(process::Stdio::piped())
      .stderr_stream(process::Stdio::piped());
  apply_resource_limits(c, job.resource_limits);
  if (job.resource_limits.cpu_priority == types::CpuPriority::Normal) c.no_window();
  return c;
}

// Waits for a child's exit; one that has not ended within `grace` is ended (with its group).
process::ExitStatus wait_or_end(process::Child& child, std::chrono::milliseconds grace, bool* ended_here = nullptr) {
  if (auto status = child.wait_for(grace)) return *status;
  child.kill_group();
  if (ended_here) *ended_here = true;
  return child.wait();
}

// A line of FFmpeg's that reports a write the disk refused (full, over quota, read-only, failing).
// Only the output file is on a disk: a closed preview pipe ("Broken pipe") is not such a failure.
using media_output::is_disk_write_failure;

// The children and reader threads of one attempt. Whatever way the attempt ends, nothing of it
// keeps running: both process groups are ended (a grandchild left behind included) and the
// threads are joined.
struct AttemptChildren {
  std::optional<process::Child> vspipe, ffmpeg;
  std::shared_ptr<StderrTail> vspipe_tail = std::make_shared<StderrTail>();
  std::shared_ptr<StderrTail> ffmpeg_tail = std::make_shared<StderrTail>();
  std::unique_ptr<StderrCapture> vspipe_err, ffmpeg_err;
  std::unique_ptr<Y4mPumpThread> pump;
  // Told the input's frames and the engine's header; logs the frames the run will write.
  std::shared_ptr<FrameTotalNote> frame_total;
  std::chrono::milliseconds grace{0};
  // FFmpeg's line that reported a failed write of the output file, once it did: the run ends then,
  // even while FFmpeg still feeds the live preview.
  std::mutex write_failure_mutex;
  std::optional<std::string> write_failure;

  ~AttemptChildren() {
    for (auto* child : {&ffmpeg, &vspipe})
      if (*child) {
        (*child)->kill_group();
        (*child)->wait();
        (*child)->kill_group();  // members of the group that outlived the leader
      }
    if (pump) pump->cancel(), pump->join();
    if (vspipe_err) vspipe_err->cancel_and_join();
    if (ffmpeg_err) ffmpeg_err->cancel_and_join();
  }

  // Lets the readers take in what the children wrote before they ended.
  void drain_readers() {
    if (pump && !pump->wait_for_end(grace)) pump->cancel();
    if (vspipe_err && !vspipe_err->wait_for_end(grace)) vspipe_err->cancel_and_join();
    if (ffmpeg_err && !ffmpeg_err->wait_for_end(grace)) ffmpeg_err->cancel_and_join();
  }
};

enum class AttemptOutcome { Succeeded, Retry };

// The two children of one attempt as they will be started, and the live-preview stream the
// attempt registered (on the first attempt of a run with preview only).
struct AttemptCommands {
  process::ChildCommand vspipe;
  process::ChildCommand ffmpeg;
  std::optional<std::string> stream_id;
};

class Run {
 public:
  Run(const PipelineServices& s, const PipelineJob& job, const Prepared& p, const process::JobGroup& stop,
      fs::path tavro_dir)
      : s_(s), job_(job), p_(p), stop_(stop), writing_(partial_output_path(job.output)), tavro_dir_(std::move(tavro_dir)) {}

  AttemptOutcome attempt(unsigned n, std::string& last_failure);
  // Why the finished output lacks the source's sound, when it does.
  const std::optional<std::string>& sound_problem() const { return sound_problem_; }

 private:
  // Ends a stopped run with what the stop kept.
  [[noreturn]] void stopped(const std::optional<KeptPartial>& kept = std::nullopt) { throw PipelineError(stopped_text(kept)); }
  // A stopped run's partial output: kept for a resume when it holds a whole frame (`frames`, nothing
  // when it cannot be read), removed otherwise. Answers what was kept.
  std::optional<KeptPartial> keep_or_remove_partial(std::optional<std::uint64_t> frames);
  void end_unstarted_stream(const std::optional<std::string>& id) {
    if (!id || !s_.preview) return;
    try {
      s_.preview->end_stream(*id);
    } catch (...) {
    }
  }
  // VSPipe's and FFmpeg's commands for attempt `n`.
  AttemptCommands build_commands(unsigned n);
  // Starts VSPipe, then FFmpeg, records both with the running pipelines and connects them (the
  // frame pump, the error readers, the preview frames).
  void start_children(AttemptCommands& commands, AttemptChildren& c);
  // After FFmpeg succeeded: the output check, VSPipe's end, the frame count and the audio re-mux.
  AttemptOutcome finish(AttemptChildren& c, std::future<std::optional<bool>>& source_audio,
                        std::future<std::optional<InputVideoFrames>>& input_frames);
  // After FFmpeg failed: a retry for a transient backend crash, otherwise the failure text.
  AttemptOutcome classify_failure(const process::ExitStatus& ff_status, AttemptChildren& c, std::string& last_failure);
  // Asks whether the audio source has sound while the pipe stage runs; nothing to ask without one.
  std::future<std::optional<bool>> probe_audio_meanwhile() const;
  // Reads how many frames the input holds while the pipe stage runs, and tells `note`.
  std::future<std::optional<InputVideoFrames>> probe_input_meanwhile(std::shared_ptr<FrameTotalNote> note) const;
  // With `video_seconds`, the output keeps every frame of its video however long the sound is.
  void mux_audio(std::future<std::optional<bool>>& source_audio, std::optional<double> video_seconds = std::nullopt);
  // After mux_audio failed on a source cut short: its sound up to the cut, from the index read as
  // the run started, keeping every frame of the output's `video_seconds`.
  void mux_held_sound(double video_seconds);
  // The partial output stays for a resume, named in the log.
  void leave_partial_output();

  const PipelineServices& s_;
  const PipelineJob& job_;
  const Prepared& p_;
  // The job's group: asked to stop by a stop request, or cancelled with the job alone.
  const process::JobGroup& stop_;
  // FFmpeg writes here; only a finished run's file takes the output's name.
  fs::path writing_;
  // The application's ".tavro" folder, where the run lists the partial output while FFmpeg writes it.
  fs::path tavro_dir_;
  std::optional<std::string> sound_problem_;
  // Whether the audio source existed when the attempt started its children.
  bool source_existed_ = false;
  // The audio source as the run found it, opened with its index read.
  std::optional<HeldSourceSound> held_sound_;
};

AttemptCommands Run::build_commands(unsigned n) {
  process::ChildCommand vs_cmd = vspipe_command(job_, p_);

  FfmpegBuilder ff(s_.tools.ffmpeg_command());
  ff.y4m_stdin_input().sanitize_user_ffmpeg_params(job_.ffmpeg_params);
  if (p_.comment) ff.add_metadata_comment(*p_.comment);
  std::optional<std::string> stream_id;
  if (job_.preview_enabled && n == 0 && s_.preview) {
    if (job_.preview_hdr_mode == HdrPreviewMode::Native) {
      s_.log("[tavro] HDR preview: native mode uses tonemapped MJPEG until a D3D/PQ surface is integrated "
             "(see docs/hdr-preview-windows-spike.md).");
      if (base::env_flag(base::EnvVar::NativeHdrPreview))
        s_.log("[tavro] TAVRO_NATIVE_HDR_PREVIEW=1 — reserved for future native HDR preview wiring.");
    }
    std::string id = make_preview_stream_id("job");
    host_call([&] { s_.preview->register_stream(id); });
    stream_id = id;
    ff.add_preview_split(job_.preview_quality, job_.preview_hdr_mode)
        .append_output(writing_)
        .add_preview_output(job_.preview_quality);
  } else {
    ff.append_output(writing_);
  }
  if (n == 0) s_.log("[DEBUG] FFmpeg command: " + ff.command_text());
  process::ChildCommand ff_cmd = ff.command();
  // Should this process end without its exit path (killed), FFmpeg sees the end of its input and
  // its own graceful quit: it finishes the partial output instead of leaving it without an index.
  ff_cmd.death_signal(SIGINT);
  ff_cmd.stdin_stream(process::Stdio::piped())
      .stdout_stream(stream_id ? process::Stdio::piped() : process::Stdio::null())
      .stderr_stream(process::Stdio::piped());
  return AttemptCommands{std::move(vs_cmd), std::move(ff_cmd), std::move(stream_id)};
}

void Run::start_children(AttemptCommands& commands, AttemptChildren& c) {
  const std::optional<std::string>& stream_id = commands.stream_id;
  try {
    c.vspipe.emplace(process::spawn(commands.vspipe.join(s_.group)));
  } catch (const process::ProcessError& e) {
    end_unstarted_stream(stream_id);
    throw PipelineError(std::string("Failed to spawn VSPipe: ") + e.what());
  }
  if (!s_.pipelines.record_child(job_.id, stop_, ChildRole::VSPipe, {c.vspipe->pid(), c.vspipe->start_time()})) {
    end_unstarted_stream(stream_id);
    stopped();
  }
  if (process::UniqueFd err = c.vspipe->take_stderr())
    c.vspipe_err = std::make_unique<StderrCapture>(std::move(err), "VSPipe", c.vspipe_tail, s_.log);
  process::UniqueFd vs_out = c.vspipe->take_stdout();
  if (!vs_out) {
    end_unstarted_stream(stream_id);
    throw PipelineError("Failed to capture VSPipe stdout");
  }

  try {
    c.ffmpeg.emplace(process::spawn(commands.ffmpeg.join(s_.group)));
  } catch (const process::ProcessError& e) {
    end_unstarted_stream(stream_id);
    throw PipelineError(std::string("Failed to spawn FFmpeg: ") + e.what());
  }
  if (!s_.pipelines.record_child(job_.id, stop_, ChildRole::FFmpeg, {c.ffmpeg->pid(), c.ffmpeg->start_time()}, writing_)) {
    end_unstarted_stream(stream_id);
    stopped();
  }
  process::UniqueFd ff_in = c.ffmpeg->take_stdin();
  if (!ff_in) throw PipelineError("Failed to capture FFmpeg stdin");
  c.pump = std::make_unique<Y4mPumpThread>(std::move(vs_out), std::move(ff_in), s_.log,
                                           [note = c.frame_total](const Y4mHeader& header) {
                                             if (note) note->header_known(header);
                                           });
  if (process::UniqueFd err = c.ffmpeg->take_stderr()) {
    StderrCaptureOptions options;
    options.split_at_cr = true;
    // A failed write of the output (a full disk) cannot be recovered: FFmpeg is ended at once, so
    // the failure is reported when it happens, not when VSPipe's last frame has gone through.
    options.on_line = [&c, ffmpeg = process::ProcessIdentity{c.ffmpeg->pid(), c.ffmpeg->start_time()}](const std::string& line) {
      if (!is_disk_write_failure(line)) return;
      {
        std::lock_guard lock(c.write_failure_mutex);
        if (c.write_failure) return;
        c.write_failure = text::trim(line);
      }
      process::signal_process(ffmpeg, SIGKILL);
    };
    c.ffmpeg_err = std::make_unique<StderrCapture>(std::move(err), "FFmpeg", c.ffmpeg_tail, s_.log, options);
  }
  if (stream_id) {
    if (process::UniqueFd frames = c.ffmpeg->take_stdout()) {
      try {
        s_.preview->attach_frames(*stream_id, std::move(frames));
      } catch (const std::exception& e) {
        s_.log(std::string("[tavro] Live preview unavailable: ") + e.what());
      }
    }
  }
}

AttemptOutcome Run::finish(AttemptChildren& c, std::future<std::optional<bool>>& source_audio,
                           std::future<std::optional<InputVideoFrames>>& input_frames) {
  s_.log("[DEBUG] FFmpeg completed successfully");
  std::error_code ec;
  if (!fs::exists(writing_, ec)) {
    s_.log("[DEBUG] Output file should be at: " + job_.output.string());
    s_.log("[DEBUG] WARNING: Output file does not exist at expected path!");
    throw PipelineError("Output file not created at " + job_.output.string());
  }
  if (stop_.stop_requested()) {
    // A stop ended the input: the file FFmpeg finished is the partial output, kept with its audio
    // under the partial name, so that nothing takes it for the finished result.
    c.drain_readers();
    mux_audio(source_audio);
    stopped(keep_or_remove_partial(read_partial_frames(writing_)));
  }
  bool ended_here = false;
  const process::ExitStatus vs_status = wait_or_end(*c.vspipe, s_.vspipe_exit_grace, &ended_here);
  if (ended_here) s_.log("[DEBUG] VSPipe did not exit after its video ended; it was stopped");
  c.drain_readers();
  // FFmpeg ends without complaint on a stream cut mid-way: a VSPipe that failed while FFmpeg was
  // still taking its frames leaves an incomplete video, which is a failure, not a result.
  const PumpResult pumped = c.pump->join();
  if (!vs_status.success() && !ended_here && pumped.end != PumpEnd::SinkClosed)
    throw PipelineError(
        vspipe_incomplete_text(vs_status.describe(), c.ffmpeg_tail->joined(), c.vspipe_tail->joined()));
  // An engine whose input ended early (cut short or replaced while the job ran) ends without
  // complaint: its output is judged by its frames. FFmpeg that stopped reading by itself (a length
  // the user asked for) took what it wanted.
  const std::optional<InputVideoFrames> input = input_frames.valid() ? input_frames.get() : std::nullopt;
  const std::optional<std::uint64_t> delivered = pumped.frames_forwarded();
  if (input && delivered && pumped.header && pumped.end != PumpEnd::SinkClosed) {
    const std::uint64_t expected = expected_output_frames(*input, *pumped.header);
    if (is_short_output(*delivered, expected, *input, *pumped.header)) {
      // The sound of a source cut short ends at the cut: it must not shorten the frames written.
      const double seconds = static_cast<double>(*delivered) * static_cast<double>(pumped.header->rate_den) /
                             static_cast<double>(std::max<std::uint32_t>(pumped.header->rate_num, 1));
      mux_audio(source_audio, seconds);
      if (sound_problem_) mux_held_sound(seconds);
      leave_partial_output();
      throw PipelineError(short_output_text(*delivered, expected, writing_.string()));
    }
  }
  mux_audio(source_audio);
  fs::rename(writing_, job_.output, ec);
  if (ec) throw PipelineError("Failed to put the output in place at " + job_.output.string() + ": " + ec.message());
  s_.log("[DEBUG] Output file should be at: " + job_.output.string());
  return AttemptOutcome::Succeeded;
}

AttemptOutcome Run::classify_failure(const process::ExitStatus& ff_status, AttemptChildren& c,
                                     std::string& last_failure) {
  // VSPipe usually follows at once (its output has nowhere to go); one that does not is ended
  // after the grace time instead of holding the run.
  const bool was_stopped = stop_.stop_requested();
  std::optional<std::string> write_failure;
  {
    std::lock_guard lock(c.write_failure_mutex);
    write_failure = c.write_failure;
  }
  // After a stop, or a write the disk refused, VSPipe's further frames are of no use.
  const process::ExitStatus vs_status =
      wait_or_end(*c.vspipe, was_stopped || write_failure ? std::chrono::milliseconds(0) : s_.grace);
  c.drain_readers();
  const std::string ff_text = c.ffmpeg_tail->joined();
  const std::string vs_text = c.vspipe_tail->joined();
  s_.log("[DEBUG] FFmpeg failed with status: " + ff_status.describe());
  s_.log("[DEBUG] VSPipe exit status: " + vs_status.describe());
  s_.log("[DEBUG] Output path was: " + job_.output.string());
  // What a failed run wrote is no result; a stopped one's is the partial output, when it holds a
  // whole frame. The frames are read in this process: a stop that gave up on the encoder ends every
  // helper program of the application, and a check of its own would be ended with them.
  std::optional<KeptPartial> kept;
  if (was_stopped) {
    kept = keep_or_remove_partial(finish_partial_frames(writing_));
  } else {
    std::error_code ec;
    fs::remove(writing_, ec);
  }
  // A cancelled job's children were killed on purpose: their ends are the cancel, not a failure.
  if (stop_.cancelled()) stopped(kept);

  const std::string_view kind = engine::job_kind_name(job_.kind);
  if (write_failure && !was_stopped)
    throw PipelineError("Pipeline failed: FFmpeg could not write the output in " + writing_.parent_path().string() + ": " +
                        *write_failure);
  if (vs_status.code && *vs_status.code == 0) throw PipelineError(ffmpeg_failed_text(ff_text, vs_text));
  if (is_transient_backend_crash(ff_text, vs_text) && !stop_.stop_requested()) {
    last_failure = backend_crash_text(kind);
    return AttemptOutcome::Retry;
  }
  if (ff_text.find("Header too large") != std::string::npos)
    throw PipelineError(vspipe_no_output_text(kind, ff_text, vs_text));
  throw PipelineError(ffmpeg_failed_text(ff_text, vs_text));
}

AttemptOutcome Run::attempt(unsigned n, std::string& last_failure) {
  if (stop_.stop_requested()) stopped();
  AttemptCommands commands = build_commands(n);

  // The attempt's children are forgotten when it ends; a retry records its own.
  struct ForgetChildren {
    RunningPipelines& pipelines;
    const std::string& run_id;
    ~ForgetChildren() { pipelines.clear_children(run_id); }
  } forget{s_.pipelines, job_.id};
  // Listed while FFmpeg writes it: a start after this process was killed settles it.
  std::optional<WritingPartialOutput> listed;
  if (s_.partial_outputs) listed.emplace(*s_.partial_outputs, tavro_dir_, writing_);
  AttemptChildren c;
  c.grace = s_.grace;
  c.frame_total = std::make_shared<FrameTotalNote>(s_.log);
  // A source cut short while the run reads it may become unreadable (an MP4 whose index was at its
  // end): its sound stays within reach through the index read now.
  if (job_.audio_source && job_.audio_mode != types::AudioMode::Discard) held_sound_.emplace(fs::path(*job_.audio_source));
  start_children(commands, c);

  std::error_code ec;
  source_existed_ = job_.audio_source && fs::exists(fs::path(*job_.audio_source), ec);
  std::future<std::optional<bool>> source_audio = probe_audio_meanwhile();
  std::future<std::optional<InputVideoFrames>> input_frames = probe_input_meanwhile(c.frame_total);
  const process::ExitStatus ff_status = c.ffmpeg->wait();
  if (ff_status.success()) return finish(c, source_audio, input_frames);
  return classify_failure(ff_status, c, last_failure);
}

std::future<std::optional<bool>> Run::probe_audio_meanwhile() const {
  if (!job_.audio_source || job_.audio_mode == types::AudioMode::Discard) return {};
  // Nothing when the source could not be read (gone before or while it was asked).
  return std::async(std::launch::async, [&tools = s_.tools, source = fs::path(*job_.audio_source)]() -> std::optional<bool> {
    std::error_code ec;
    if (!fs::exists(source, ec)) return std::nullopt;
    const bool audio = source_has_audio(tools, source);
    if (!audio && !fs::exists(source, ec)) return std::nullopt;
    return audio;
  });
}

std::future<std::optional<InputVideoFrames>> Run::probe_input_meanwhile(std::shared_ptr<FrameTotalNote> note) const {
  return std::async(std::launch::async, [&tools = s_.tools, input = job_.input, note = std::move(note)] {
    std::optional<InputVideoFrames> frames = probe_input_video_frames(tools, input);
    if (note) note->input_known(frames);
    return frames;
  });
}

void Run::mux_audio(std::future<std::optional<bool>>& source_audio, std::optional<double> video_seconds) {
  if (!job_.audio_source) return;
  std::optional<bool> has_audio;
  const bool asked = source_audio.valid();
  if (asked) has_audio = source_audio.get();
  std::error_code ec;
  if (!fs::exists(fs::path(*job_.audio_source), ec)) {
    // A source whose sound was to be copied, gone now (deleted while the job ran): unless it was
    // known to have no sound, the output lacks it.
    if (asked && source_existed_ && has_audio != false) {
      sound_problem_ = *job_.audio_source + " no longer exists";
      s_.log("[tavro] Audio mux failed (non-fatal): " + *sound_problem_);
    }
    return;
  }
  s_.log("[tavro] Muxing audio from " + *job_.audio_source);
  try {
    mux_source_audio(s_.tools, writing_, *job_.audio_source, job_.audio_mode, p_.comment, has_audio, s_.log, video_seconds);
    s_.log("[tavro] Audio mux completed");
  } catch (const std::exception& e) {
    sound_problem_ = e.what();
    s_.log(std::string("[tavro] Audio mux failed (non-fatal): ") + e.what());
  }
}

void Run::mux_held_sound(double video_seconds) {
  if (!held_sound_ || !held_sound_->held()) return;
  const media_output::TemporaryOutput scratch(media_output::TemporaryOutput::AtPath{},
                                              p_.param_file.parent_path() / ("held_sound_" + job_.id + ".mka"));
  if (!held_sound_->copy_to(scratch.path())) return;
  try {
    mux_source_audio(s_.tools, writing_, scratch.path(), job_.audio_mode, p_.comment, true, s_.log, video_seconds);
    sound_problem_.reset();
    s_.log("[tavro] Audio mux completed with the sound read before the source was cut short");
  } catch (const std::exception& e) {
    s_.log(std::string("[tavro] Audio mux of the sound read before the source was cut short failed (non-fatal): ") + e.what());
  }
}

std::optional<KeptPartial> Run::keep_or_remove_partial(std::optional<std::uint64_t> frames) {
  if (frames && *frames > 0) {
    leave_partial_output();
    return KeptPartial{writing_.string(), *frames};
  }
  std::error_code ec;
  fs::remove(writing_, ec);
  return std::nullopt;
}

void Run::leave_partial_output() {
  if (s_.partial_outputs) note_partial_output_left(*s_.partial_outputs, tavro_dir_, writing_);
  s_.log(std::string(kPartialOutputLinePrefix) + writing_.string());
}

// The parameters live only as long as the run (VSPipe reads them at its start, the run removes
// them): written whole, without syncing the disk.
void write_params_file(const fs::path& path, const nlohmann::json& params) {
  try {
    platform::write_file_atomically(path, params.dump(2), platform::kUnsyncedWrite);
  } catch (const platform::FileStepError& e) {
    throw PipelineError(e.cause() + system_info::full_disk_place(e.error(), path.parent_path()));
  }
}

}  // namespace

bool pipeline_debug_enabled() { return base::env_flag(base::EnvVar::PipelineDebug); }

fs::path partial_output_path(const fs::path& output) {
  const std::string name = output.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return output.parent_path() / (name + ".partial");
  return output.parent_path() / (name.substr(0, dot) + ".partial" + name.substr(dot));
}

fs::path script_params_path(const fs::path& app_data_dir, const std::string& job_id) {
  return app_data_dir / ".tavro" / "cache" / ("tmp_" + job_id + ".json");
}

PipelineRunResult run_pipeline_job(const PipelineServices& s, PipelineJob job, std::optional<WarmRunnerSession> session) {
  const RunningPipelines::Watch watch(s.pipelines, s.group);
  RunCleanup cleanup(s.pipelines, job.id);
  // The engine script opens the input itself: a named pipe or a device would hold it for ever.
  if (auto kind = platform::non_regular_kind(job.input)) throw PipelineError(platform::not_regular_text(job.input, *kind));
  // FFmpeg would truncate a file that VSPipe or the re-mux still has to read (a run that keeps
  // existing files writes beside an existing output instead).
  if (!s.keep_existing_outputs) {
    std::vector<fs::path> inputs{job.input};
    if (job.audio_source) inputs.emplace_back(*job.audio_source);
    if (auto input = platform::input_at_output(job.output, inputs))
      throw PipelineError(platform::output_is_input_text(job.output, *input));
  }

  if (pipeline_debug_enabled()) {
    s.log("[DEBUG] Pipeline executing job: " + job.id);
    s.log("[DEBUG] Pipeline output_path: " + job.output.string());
  }
  std::optional<WarmRunnerTicket> warm;
  if (session && s.warm_runners) warm = s.warm_runners->ensure(job, session);
  const engine::EngineScript& adapter = host_call([&]() -> const engine::EngineScript& { return s.adapter_for(job.kind); });
  const bool needs_prepare = warm ? s.warm_runners->touch(warm->key) : true;
  if (needs_prepare) {
    host_call([&] { adapter.prepare(s.host, job); });
    if (warm) s.warm_runners->mark_used(warm->key);
  }
  if (warm)
    s.log(std::string("[tavro][preview-warm] runner ") + (warm->reused ? "reused" : "created") + " (" + warm->key + ")");

  Prepared p;
  p.resolved = host_call([&] { return adapter.resolve_script(s.host, job); });
  s.log("[tavro] Pipeline started: " + job.id);
  s.log("[tavro] Model: " + p.resolved.model_path.string());
  nlohmann::json params = host_call([&] { return adapter.build_script_params(s.host, job, p.resolved); });
  if (params.is_object()) params["sdrToHdr10"] = job.sdr_to_hdr10;

  const fs::path app_data = host_call([&] { return s.host.app_data_dir(); });
  p.param_file = script_params_path(app_data, job.id);
  std::error_code ec;
  fs::create_directories(p.param_file.parent_path(), ec);
  if (ec) throw PipelineError(ec.message() + system_info::full_disk_place(ec.value(), p.param_file.parent_path()));
  cleanup.param_file_written(p.param_file, p.param_file.parent_path(), s.run_files);
  write_params_file(p.param_file, params);

  p.python = host_call([&] { return s.host.locate_python_runtime(); });
  p.vspipe = find_vspipe_exe(p.python.home);

  if (job.output.has_parent_path()) {
    const fs::path parent = job.output.parent_path();
    fs::create_directories(parent, ec);
    if (ec) throw PipelineError("Failed to create output directory " + parent.string() + ": " + ec.message());
    s.log("[DEBUG] Ensured output directory exists: " + parent.string());
  }
  p.comment = metadata_comment_for(job.kind);

  const OutputReservation output(s.outputs, job.output, s.keep_existing_outputs);
  if (output.path() != job.output) {
    s.log("[tavro] Output " + job.output.string() + " is taken; writing " + output.path().string() + " instead");
    job.output = output.path();
  }

  Run run(s, job, p, *watch.group(), p.param_file.parent_path().parent_path());
  std::string last_failure;
  for (unsigned attempt = 0;; ++attempt) {
    if (run.attempt(attempt, last_failure) == AttemptOutcome::Succeeded) return PipelineRunResult{run.sound_problem()};
    const unsigned retry = attempt + 1;
    if (retry > kMaxTransientRetries)
      throw PipelineError("Pipeline failed after " + std::to_string(kMaxTransientRetries) +
                          " retries: " + last_failure);
    const unsigned delay = retry_delay_seconds(retry);
    s.log("[tavro] Transient backend crash detected (attempt " + std::to_string(retry) + "/" +
          std::to_string(kMaxTransientRetries) + "). Retrying in " + std::to_string(delay) + "s...");
    if (watch.group()->wait_unless_stopped(s.retry_second * delay)) throw PipelineError(stopped_text(std::nullopt));
  }
}

}  // namespace tavro::pipeline
