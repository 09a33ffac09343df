#include "core/media/thumbnails.h"
#include "base/text/utf8.h"

#include "core/media/ffprobe_document.h"
#include "core/media/media_info.h"
#include "core/media/media_tools.h"
#include "core/media/siphash13.h"
#include "base/text/text_forms.h"
#include "platform/known_folders.h"
#include "platform/process/child.h"
#include "platform/process/process_error.h"
#include "platform/process/run_to_completion.h"
#include "core/media/media_error.h"

#include <cstdio>

namespace tavro::media {

namespace fs = std::filesystem;

namespace {


// The seek from the file's document, which the page asks for next (its media facts) and the
// application keeps; its format section alone when the document is no UTF-8 text (a stream's tag),
// as the format section may still be.
std::string probe_seek(const MediaHost* app, const std::string& file_path) {
  try {
    auto out = ffprobe_document_output(app, file_path);
    if (!out.status.success()) return "1.000";
    if (text::utf8_error(out.out)) {
      process::ChildCommand cmd = ffprobe_command(app);
      cmd.args({"-v", "quiet", "-print_format", "json", "-show_format", media_file_arg(file_path)});
      out = process::run_to_completion(cmd);
      if (!out.status.success() || text::utf8_error(out.out)) return "1.000";
    }
    // Only the format section is read: a stream the tool reports oddly changes nothing here.
    const auto doc = nlohmann::json::parse(out.out, nullptr, false);
    if (!doc.is_object() || !doc.contains("format")) return "1.000";
    return thumbnail_seek(types::parse_ffprobe_format(doc["format"].dump()).duration);
  } catch (const std::exception&) {
    return "1.000";
  }
}

// Exit code of FFmpeg writing one frame at `seek`; its output goes to this process's streams.
int write_frame(const MediaHost* app, const std::string& file_path, const std::string& seek,
                const std::string& thumb) {
  process::ChildCommand cmd = ffmpeg_command(app).time_limit(kStillTimeLimit);
  cmd.args({"-y", "-ss", seek, "-i", media_file_arg(file_path), "-vframes", "1", "-q:v", "2", media_file_arg(thumb)});
  // No terminal input: FFmpeg reads commands from its stdin, and a background reader of the
  // terminal would be stopped.
  cmd.stdin_stream(process::Stdio::null()).stdout_stream(process::Stdio::inherit()).stderr_stream(process::Stdio::inherit());
  auto status = process::spawn(cmd).wait();
  return status.code.value_or(-1);
}

}  // namespace

std::string thumbnail_file_name(const std::string& file_path) {
  std::string bytes = file_path;
  bytes.push_back('\xFF');
  char hex[32];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(siphash13(bytes)));
  return std::string("thumb_") + hex + ".jpg";
}

std::string thumbnail_seek(const std::optional<std::string>& duration) {
  double d = 0;
  if (duration)
    if (auto v = text::parse_decimal(*duration)) d = *v;
  if (d > 0 && d < 10) return text::fixed_decimals(d * 0.1, 3);
  return "1.000";
}

std::string generate_thumbnail(const MediaHost* app, const std::string& file_path) {
  auto data = platform::app_data_dir();
  if (!data) throw MediaError("Failed to resolve app data dir: unknown data folder (HOME is not set)");
  fs::path folder = *data / ".tavro" / "thumbnails";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw MediaError("Failed to create thumbnails directory: " + ec.message());
  const std::string thumb = (folder / thumbnail_file_name(file_path)).string();
  if (fs::exists(thumb, ec)) return thumb;

  const std::string seek = probe_seek(app, file_path);
  int code;
  try {
    code = write_frame(app, file_path, seek, thumb);
  } catch (const process::ProcessError& e) {
    throw MediaError(std::string("Failed to execute ffmpeg: ") + e.what());
  }
  if (code == 0) return thumb;
  try {
    code = write_frame(app, file_path, "0.000", thumb);
  } catch (const process::ProcessError& e) {
    throw MediaError(std::string("Failed to execute ffmpeg retry: ") + e.what());
  }
  if (code == 0) return thumb;
  throw MediaError("ffmpeg failed to generate thumbnail");
}

}  // namespace tavro::media
