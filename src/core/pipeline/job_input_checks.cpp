/*
 * Checks a job's settings and source, and throws PipelineError with a message for the user when
 * they cannot work. The functions share no state and can be called in any order. Output names are
 * built from text alone, without looking at the disk; the frame check is the one that starts a
 * child process, ffprobe, and judges its JSON. The last function only answers a question about
 * engine and backend names.
 */
#include "core/pipeline/job_input_checks.h"
#include "base/text/utf8.h"
#include "base/text/ascii.h"

#include "core/pipeline/pipeline_error.h"
#include "platform/process/process_error.h"
#include "platform/process/run_to_completion.h"

#include "base/json/json_types.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <system_error>

namespace tavro::pipeline {

namespace fs = std::filesystem;

namespace {

// ".mp4" gives "mp4"; a text of nothing but dots gives an empty one.
std::string strip_leading_dots(const std::string& ext) {
  auto first = ext.find_first_not_of('.');
  return first == std::string::npos ? std::string() : ext.substr(first);
}

// Container extensions FFmpeg can write; a custom name ending in one keeps it.
bool is_container_extension(const std::string& ext) {
  static const std::set<std::string> known{"mp4", "mkv", "mov", "m4v", "webm", "avi", "m2ts", "mts", "ts",
                                           "flv", "wmv", "mxf", "mpg", "mpeg", "ogv", "3gp", "gif", "asf",
                                           "nut", "y4m", "vob", "f4v", "apng", "webp"};
  return known.count(text::ascii_lower(ext)) != 0;
}

// The part after the last dot of `name`, when it is 2 to 5 ASCII letters or digits.
std::optional<std::string> short_alnum_extension(const std::string& name) {
  // "clip.v2.mp4" gives "mp4", while "clip.backup" gives nothing because six characters are too
  // many.
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  if (ext.size() < 2 || ext.size() > 5) return std::nullopt;
  if (!std::all_of(ext.begin(), ext.end(), [](unsigned char c) { return std::isalnum(c) != 0; })) return std::nullopt;
  return ext;
}

// The container extension, with its leading dots already removed: empty, a short run of ASCII
// letters and digits, or the image-sequence choice ("PNG Frame Sequence"). Anything else (a
// separator, "..", white space around it) could carry the output out of its folder.
bool is_extension_token(const std::string& ext) {
  // Taking the character as unsigned matters: std::isalnum is undefined for the negative values a
  // plain char can have.
  auto alnum = [](unsigned char c) { return std::isalnum(c) != 0; };
  // An empty extension passes here, as all_of is true for an empty range.
  if (ext.size() <= 10 && std::all_of(ext.begin(), ext.end(), alnum)) return true;
  static const std::string kSequence = "Frame Sequence";
  if (ext == kSequence) return true;
  const std::string spaced = " " + kSequence;
  // `spaced` has 15 characters, so the whole must have 16 to 25: a prefix of 1 to 10. "PNG Frame
  // Sequence" has 18, which leaves the prefix "PNG".
  if (ext.size() <= spaced.size() || ext.size() > spaced.size() + 10) return false;
  if (ext.compare(ext.size() - spaced.size(), std::string::npos, spaced) != 0) return false;
  return std::all_of(ext.begin(), ext.end() - spaced.size(), alnum);
}

// Only the last extension goes: "dir/clip.final.mp4" gives "clip.final". A name whose only dot is
// the first character, such as ".clip", stays whole.
std::string file_stem_of(const std::string& path) {
  fs::path p(path);
  std::string name = p.filename().string();
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

}  // namespace

// The extension is checked even when a custom name is given. A custom name then decides the
// result, and input path, model and suffix are used only without one.
std::string validate_output_filename(const std::string& input_path, const std::string& model,
                                     const std::string& extension, const std::optional<std::string>& custom_name,
                                     const std::string& suffix) {
  const std::string ext = strip_leading_dots(extension);
  if (!is_extension_token(ext))
    throw PipelineError("Invalid output extension: it must be a short token of letters and digits, such as mp4");
  if (custom_name) {
    // The checks look at the trimmed text, so that white space in front cannot hide a leading dot
    // or make a blank name look filled.
    const std::string trimmed(text::trim_unicode_space(*custom_name));
    if (trimmed.empty()) throw PipelineError("Custom output filename cannot be empty");
    for (std::size_t pos = 0; pos < trimmed.size();) {
      auto cp = text::next_code_point(trimmed, pos);
      // Compares decoded code points rather than bytes: "É" is stored as the bytes C3 89, and the
      // second, 137, would otherwise count as a control character.
      if (cp && (*cp < 32 || (*cp >= 127 && *cp <= 159)))
        throw PipelineError("Custom output filename cannot contain control characters");
    }
    if (trimmed == "." || trimmed == "..") throw PipelineError("Custom output filename cannot be '.' or '..'");
    if (trimmed.find_first_of("/\\") != std::string::npos)
      throw PipelineError("Custom output filename cannot contain path separators");
    if (trimmed.front() == '.' || trimmed.front() == '~')
      throw PipelineError("Custom output filename cannot start with '.' or '~'");
    // Refuses names such as "C:clip", which Windows reads as relative to a drive's current folder.
    if (trimmed.size() >= 2 && trimmed[1] == ':' && std::isalpha(static_cast<unsigned char>(trimmed[0])))
      throw PipelineError("Custom output filename cannot use a drive prefix");
    // A dotted name such as "My.Movie" carries no extension FFmpeg could write to.
    if (auto own = short_alnum_extension(*custom_name); own && is_container_extension(*own)) return *custom_name;
    return *custom_name + "." + ext;
  }

  const std::string stem = file_stem_of(input_path);
  std::string model_part = model;
  // The model may be given as a path: "models/x4.pth" ends up as "x4". The backslash is tried only
  // when there is no forward slash.
  if (auto slash = model_part.rfind('/'); slash != std::string::npos)
    model_part = model_part.substr(slash + 1);
  else if (auto back = model_part.rfind('\\'); back != std::string::npos)
    model_part = model_part.substr(back + 1);
  if (auto dot = model_part.rfind('.'); dot != std::string::npos) model_part = model_part.substr(0, dot);
  // An image sequence gets a name without extension or suffix: "clip.mp4" with the model "x4"
  // gives "clip_x4-frames".
  if (ext.find("Frame Sequence") != std::string::npos) return stem + "_" + model_part + "-frames";
  return stem + "_" + model_part + suffix + "." + ext;
}

// The current directory is asked for only when the folder is relative, so an absolute one works
// even if that lookup would fail. Whether the folder exists is not checked.
fs::path current_dir_checked(const std::string& folder) {
  fs::path p(folder);
  if (p.is_absolute()) return p;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) throw PipelineError("Failed to get current directory: " + ec.message());
  return cwd / p;
}

void ensure_min_source_frames(const MediaTools& tools, const std::string& input_path, std::uint64_t minimum,
                              const std::string& label) {
  // A minimum of 0 or 1 passes without starting ffprobe.
  if (minimum <= 1) return;
  process::ChildCommand probe = tools.ffprobe_command();
  // With a minimum of 3 the interval is "%+#3", which ends reading after three packets, so a long
  // clip is not read through. The count is therefore good for this comparison but is not the
  // clip's length.
  probe.args({"-v", "error", "-select_streams", "v:0", "-show_frames", "-show_entries", "frame=pts_time",
              "-read_intervals", "%+#" + std::to_string(minimum), "-print_format", "json",
              ffmpeg_file_arg(input_path)});
  process::ChildOutput out;
  try {
    out = process::run_to_completion(std::move(probe));
  } catch (const process::ProcessError& e) {
    throw PipelineError(std::string("Failed to execute ffprobe for frame validation: ") + e.what());
  }
  if (!out.status.success()) {
    std::string status;
    if (out.status.code) {
      int code = *out.status.code;
      // Windows reports a crash as a large status that is negative as an int; -1073741515 is shown
      // as the familiar 0xc0000135.
      if (code < 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(code));
        status = std::string("exit code: ") + hex;
      } else {
        status = "exit code: " + std::to_string(code);
      }
    } else {
      status = out.status.describe();
    }
    throw PipelineError("Failed to inspect source frame count for " + label + " (ffprobe exited with status " +
                        status + ").");
  }
  if (!text::is_valid_utf8(out.out)) throw PipelineError("Invalid ffprobe output for frame validation: invalid utf-8 sequence");
  std::size_t count = 0;
  // The errors thrown inside this block are caught below together with the parser's, so all of
  // them reach the caller as a PipelineError with the same beginning. An empty "frames" array is
  // no error here: it counts as 0 and fails the comparison with the minimum.
  try {
    nlohmann::json doc = nlohmann::json::parse(out.out);
    if (!doc.is_object() || !doc.contains("frames")) throw std::runtime_error("missing field `frames`");
    if (!doc["frames"].is_array()) throw std::runtime_error("invalid type: expected a sequence");
    count = doc["frames"].size();
  } catch (const std::exception& e) {
    throw PipelineError(std::string("Failed to parse ffprobe frame probe JSON: ") + e.what());
  }
  if (count < minimum)
    throw PipelineError(label + " requires at least " + std::to_string(minimum) +
                        " frames, but the selected clip has " + std::to_string(count) + ".");
}

void check_upscale_limits(std::uint32_t width, std::uint32_t height, std::uint32_t scale) {
  if (width == 0 || height == 0)
    throw PipelineError("Invalid input dimensions " + std::to_string(width) + "x" + std::to_string(height) +
                        " (must be > 0)");
  if (scale == 0) throw PipelineError("Invalid upscale factor 0 (must be >= 1)");
  // Widened before multiplying: 70000 times 70000 is 4900000000, which would wrap around in 32
  // bits and could slip under the limits.
  const std::uint64_t ow = std::uint64_t{width} * scale, oh = std::uint64_t{height} * scale;
  if (ow > UINT32_MAX) throw PipelineError("Upscaled width overflow for " + std::to_string(width) + "x" + std::to_string(scale));
  if (oh > UINT32_MAX)
    throw PipelineError("Upscaled height overflow for " + std::to_string(height) + "x" + std::to_string(scale));
  // The pixel count of two 32-bit sides needs up to 64 bits; sides above the limit fail first.
  if (ow <= kMaxOutputSide && oh <= kMaxOutputSide && ow * oh <= kMaxOutputPixels) return;
  throw PipelineError("Requested output " + std::to_string(ow) + "x" + std::to_string(oh) + " (scale " +
                      std::to_string(scale) + "x) exceeds FFmpeg-safe limits (max side: " +
                      std::to_string(kMaxOutputSide) + ", max pixels: " + std::to_string(kMaxOutputPixels) +
                      "); reduce scale or set a lower max resolution.");
}

// The backend must equal "pytorch-cuda" once trimmed, lower-cased and with "_" turned into "-", so
// " PyTorch_CUDA" matches. The engine name need only contain it. A backend that does not match
// decides nothing; the engine name is still examined.
bool backend_requires_cuda_torch(const std::string& engine, const std::optional<std::string>& backend) {
  if (backend) {
    std::string b = text::ascii_lower(std::string(text::trim_unicode_space(*backend)));
    std::replace(b.begin(), b.end(), '_', '-');
    if (b == "pytorch-cuda") return true;
  }
  std::string e = text::ascii_lower(engine);
  std::replace(e.begin(), e.end(), '_', '-');
  return e.find("pytorch-cuda") != std::string::npos;
}

}  // namespace tavro::pipeline
