/*
 * Turns the user's text into FFmpeg arguments in three steps: the text is cut into tokens, each
 * token is judged by itself, and the survivors are walked as options with their values. Fixed sets
 * of names decide whether an option is known and which kind it is, and the kind decides whether a
 * value follows and how that value is checked. Nothing is thrown for a refused token: it becomes a
 * line in `dropped` and the walk goes on. The functions keep no state between calls beyond their
 * constant tables.
 */
#include "core/pipeline/ffmpeg_params_sanitizer.h"
#include "base/text/utf8.h"
#include "base/text/ascii.h"


#include <algorithm>
#include <array>
#include <set>

namespace tavro::pipeline {

namespace {

// The first pass: the reason a token alone is refused, or nothing.
std::optional<std::string> first_pass_drop(const std::string& token) {
  // Only the comparisons use the lower-case copy; the messages quote the token as it was typed.
  const std::string lower = text::ascii_lower(token);
  if (lower == "-i" || lower == "--input") return "[FFmpegBuilder] Dropping disallowed token: " + token;
  // Compared with the whole token. The check for "<", ">" and "|" further down would also catch
  // five of these, so what the set adds is "&&", ";" and the backtick, and a message of its own.
  static const std::set<std::string> control{">>", "||", "&&", ";", "<", ">", "`", "|"};
  if (control.count(token)) return "[FFmpegBuilder] Dropping unsafe redirection/control token: " + token;
  // Matched at the start of the lower-case token, so "FILE:a.mp4" is dropped as well. The search
  // for "://" covers other schemes and an address further inside a token.
  static constexpr std::array<std::string_view, 10> protocols{"http:", "https:", "ftp:", "rtmp:", "rtsp:",
                                                              "tcp:",  "udp:",   "file:", "s3:",  "concat:"};
  if (token.find("://") != std::string::npos ||
      std::any_of(protocols.begin(), protocols.end(), [&](std::string_view p) { return lower.starts_with(p); }))
    return "[FFmpegBuilder] Dropping protocol/URL-like token: " + token;
  if (token.find_first_of("><|") != std::string::npos)
    return "[FFmpegBuilder] Dropping unsafe token containing redirection chars: " + token;
  return std::nullopt;
}

// The kind tells the second pass two things: whether the option takes the next token as its value,
// and which check that value must pass.
enum class ValueKind {
  None,         // a switch without a value
  Plain,        // any value that names no file
  EncoderOpts,  // "key=value:key=value" private encoder options
  VideoFilter,
  AudioFilter,
};

// The encoding options a user may set, by name without stream specifier.
ValueKind option_kind(std::string_view name, bool& known) {
  // The names are matched exactly, case included. std::less<> lets a string_view be looked up
  // without building a string first.
  static const std::set<std::string, std::less<>> plain{
      "c", "codec", "vcodec", "acodec", "b", "maxrate", "minrate", "bufsize", "crf", "cq", "qp", "q", "qscale",
      "qmin", "qmax", "global_quality", "preset", "tune", "profile", "level", "tier", "pix_fmt", "g",
      "keyint_min", "bf", "refs", "sc_threshold", "r", "fps_mode", "vsync", "s", "aspect", "ar", "ac", "t", "to",
      "frames", "vframes", "threads", "color_primaries", "color_trc", "colorspace", "color_range", "metadata",
      "movflags", "tag", "vtag", "strict", "max_muxing_queue_size", "rc", "rc-lookahead", "spatial-aq",
      "spatial_aq", "temporal-aq", "temporal_aq", "aq-mode", "aq-strength", "b_ref_mode", "multipass",
      "lossless", "cpu-used", "row-mt", "tile-columns", "tile-rows", "tiles", "deadline", "speed", "usage",
      "quality", "lag-in-frames", "look_ahead", "field_order", "flags", "slices", "coder", "context",
      "vendor", "bits_per_mb", "quant_mat", "alpha_bits", "brand", "write_tmcd", "forced-idr",
      "weightp", "me_method", "subq", "trellis", "nal-hrd"};
  static const std::set<std::string, std::less<>> encoder_opts{"x264-params", "x265-params", "x264opts",
                                                               "svtav1-params", "aom-params", "rav1e-params"};
  static const std::set<std::string, std::less<>> switches{"an", "sn", "dn"};
  known = true;
  if (switches.count(name)) return ValueKind::None;
  if (encoder_opts.count(name)) return ValueKind::EncoderOpts;
  if (name == "vf") return ValueKind::VideoFilter;
  if (name == "af") return ValueKind::AudioFilter;
  if (plain.count(name)) return ValueKind::Plain;
  // The kind returned with an unknown name means nothing by itself. "filter" is in none of the
  // sets, so "-filter:v" ends here too and is accepted only through filter_kind.
  known = false;
  return ValueKind::Plain;
}

// "-filter:v" is a video filter, "-filter:a" an audio one; a bare "-filter" applies to video here.
ValueKind filter_kind(std::string_view option) {
  // The prefix match takes a stream index along, as in "-filter:v:0". Plain means here that the
  // option is no filter option.
  if (option == "-filter" || option.starts_with("-filter:v")) return ValueKind::VideoFilter;
  if (option.starts_with("-filter:a")) return ValueKind::AudioFilter;
  return ValueKind::Plain;
}

// Private encoder option keys that read or write files, or run programs.
bool encoder_options_safe(std::string_view value) {
  static const std::set<std::string, std::less<>> file_keys{
      "stats",         "stat-file",   "dump-yuv",    "qpfile",           "cqmfile",    "csv",
      "analysis-save", "analysis-load", "analysis-reuse-file", "scaling-list", "lambda-file", "zonefile",
      "dolby-vision-rpu", "recon",    "recon-y4m-exec", "film-grain",   "fgs-table",  "passlogfile",
      "pass",          "input",       "output",      "log-file"};
  // A slash or backslash is refused wherever it stands, whatever the key, since it could make the
  // value a path.
  if (value.find_first_of("/\\") != std::string_view::npos) return false;
  std::size_t start = 0;
  // With "<=" an empty item after a trailing separator is still visited; its empty key is not in
  // the set, and the missing next separator ends the loop.
  while (start <= value.size()) {
    // Both ":" and "," end an item, so "crf=20:pass=2" gives the keys "crf" and "pass", and the
    // second is refused. An item without "=" is taken whole as a key.
    std::size_t end = value.find_first_of(":,", start);
    std::string_view item = value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::string key = text::ascii_lower(item.substr(0, item.find('=')));
    if (file_keys.count(key)) return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

// The option must not be empty, which the caller's length check ensures. "-c:v:0" gives "c"; only
// one dash is removed, so "--crf" gives "-crf", which is on no list.
std::string option_base_name(std::string_view option) {
  std::string_view name = option.substr(1);
  return std::string(name.substr(0, name.find(':')));
}

}  // namespace

// `quote` holds the character that opened the current quote, or 0 outside one. For example,
// -metadata title="My Clip" gives the two tokens -metadata and title=My Clip.
std::vector<std::string> tokenize_ffmpeg_params(std::string_view text) {
  std::vector<std::string> tokens;
  std::string current;
  char32_t quote = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t at = pos;
    auto cp = text::next_code_point(text, pos);
    if (!cp) {
      // The loop relies on next_code_point moving `pos` forward even when it returns nothing.
      current.append(text.substr(at, pos - at));  // an invalid byte stays part of the token
      continue;
    }
    if (quote) {
      // Only the opening character closes the quote, so the apostrophe in "it's" is plain text.
      if (*cp == quote)
        quote = 0;
      else
        text::append_utf8(current, *cp);
    } else if (*cp == '"' || *cp == '\'') {
      quote = *cp;
    } else if (text::is_unicode_space(*cp)) {
      // The emptiness test makes a run of spaces count as one separator. clear() is needed because
      // a moved-from string has no specified content.
      if (!current.empty()) tokens.push_back(std::move(current)), current.clear();
    } else {
      text::append_utf8(current, *cp);
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

bool is_video_filter_option(std::string_view option) {
  return option == "-vf" || filter_kind(option) == ValueKind::VideoFilter;
}

SanitizedParams sanitize_ffmpeg_params(std::string_view text) {
  SanitizedParams out;
  std::vector<std::string> kept;
  for (std::string& token : tokenize_ffmpeg_params(text)) {
    if (auto reason = first_pass_drop(token))
      out.dropped.push_back(std::move(*reason));
    else
      kept.push_back(std::move(token));
  }

  for (std::size_t i = 0; i < kept.size(); ++i) {
    const std::string& token = kept[i];
    // A lone "-" fails the length test and is dropped here too.
    if (token.size() < 2 || token.front() != '-') {
      out.dropped.push_back("[FFmpegBuilder] Dropping stray argument (FFmpeg would write it as an output): " + token);
      continue;
    }
    bool known = false;
    ValueKind kind = option_kind(option_base_name(token), known);
    // Must come before the test of `known`, because option_kind does not know the name "filter".
    if (ValueKind fk = filter_kind(token); fk != ValueKind::Plain) kind = fk, known = true;
    if (!known) {
      out.dropped.push_back("[FFmpegBuilder] Dropping unsupported option: " + token);
      continue;
    }
    if (kind == ValueKind::None) {
      out.args.push_back(token);
      continue;
    }
    if (i + 1 >= kept.size()) {
      out.dropped.push_back("[FFmpegBuilder] Dropping option without a value: " + token);
      continue;
    }
    // The next survivor is the value even when it starts with "-", so a negative number such as
    // "-1" can be given.
    const std::string& value = kept[i + 1];
    bool safe = true;
    if (kind == ValueKind::EncoderOpts) safe = encoder_options_safe(value);
    if (kind == ValueKind::VideoFilter) safe = is_safe_filter_chain(value, false);
    if (kind == ValueKind::AudioFilter) safe = is_safe_filter_chain(value, true);
    // Steps over the value before the verdict is acted on; otherwise a refused value would be read
    // again as an option or a stray argument.
    ++i;
    if (!safe) {
      out.dropped.push_back("[FFmpegBuilder] Dropping option with an unsafe value: " + token + " " + value);
      continue;
    }
    out.args.push_back(token);
    out.args.push_back(value);
  }
  return out;
}

}  // namespace tavro::pipeline
