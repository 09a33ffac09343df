// The user's free-text FFmpeg output parameters, split into tokens and filtered so that they can
// only tune the encoding of the one output the pipeline writes: they can never add an input or an
// output, name a protocol or a file, or run a filter that opens files.
//
// Two passes. The first judges each token alone and drops input options, shell control tokens,
// URL-like tokens and tokens with redirection characters. The second reads the survivors as
// FFmpeg would: an option must be on the list of encoding options below, an option's value must
// be harmless for that option (a filter chain is judged by filter_chain_check.h), and a token
// that is neither an option nor an option's value (which FFmpeg would take as another output
// file) is dropped. Every drop is reported as one line.
#pragma once

#include "core/pipeline/filter_chain_check.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::pipeline {

// Splits at Unicode white space outside quotes; a double or single quote opens a quote that the
// same character closes; quotes are not kept and join with their neighbours; an unterminated
// quote runs to the end; empty tokens are never produced.
std::vector<std::string> tokenize_ffmpeg_params(std::string_view text);

struct SanitizedParams {
  // The accepted tokens in their order, exactly as typed.
  std::vector<std::string> args;
  // "[FFmpegBuilder] Dropping ...: <token>" for every token dropped, in order.
  std::vector<std::string> dropped;
};

SanitizedParams sanitize_ffmpeg_params(std::string_view text);

// Whether an accepted option sets the video filter chain ("-vf", "-filter:v", "-filter").
bool is_video_filter_option(std::string_view option);

}  // namespace tavro::pipeline
