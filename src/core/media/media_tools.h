// Locating FFmpeg and ffprobe and preparing their child-process commands, for every part of the
// system that starts them (media commands, studio, pipeline, jobs, integration service).
//
// Search order for a tool (first hit wins; nothing is cached, so a runtime installed while the
// application runs is seen by the next call):
//   1. each runtime root R of external_root_candidates(), with T = R/windows-x86/ffmpeg:
//      T/bin/<name>, T/<name>, T/bin/<name>.exe, T/<name>.exe;
//   2. a developer checkout: from the current folder upwards (six folders at most),
//      D/src/external/ffmpeg/<name>, then <name>.exe;
//   3. the same walk upwards from the folder of the running executable;
//   4. the bare name, left to the program search of the child's start.
//
// When FFmpeg was found under a runtime root, the prepared command runs with the working folder
// T/bin (else T) and a PATH that starts with T/bin and T, so the tools find their libraries.
//
// Callers add their arguments, then run the command with the process layer
// (platform/process/run_to_completion.h or spawn()). File names given to FFmpeg or ffprobe go
// through media_file_arg(), so that no name is read as an option or a protocol.
#pragma once

#include "core/media/media_host.h"

#include "platform/process/child_command.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tavro::media {

// The runtime roots in search order: the per-user root (local data folder + "tavro/external", or
// "./tavro/external" when that folder is unknown), then, with an application handle, the
// "external" folder beside the executable when it exists and is another folder. Never empty.
std::vector<std::filesystem::path> external_root_candidates(const MediaHost* app);

// The tool's path (see the search order above), or the bare tool name. Never fails.
std::filesystem::path resolve_media_tool(const MediaHost* app, const std::string& tool_name,
                                         const std::string& executable_name);

// The time limits of one-shot runs (run_to_completion): a probe reads headers and a few packets; a
// still or a thumbnail decodes a few frames; a conversion may re-encode a long video.
inline constexpr std::chrono::milliseconds kProbeTimeLimit = std::chrono::minutes(2);
inline constexpr std::chrono::milliseconds kStillTimeLimit = std::chrono::minutes(2);
inline constexpr std::chrono::milliseconds kConversionTimeLimit = std::chrono::hours(12);

// Commands for the two tools, prepared as described above, without arguments; ffprobe's runs are
// limited to kProbeTimeLimit, FFmpeg's to kConversionTimeLimit (callers set shorter ones).
process::ChildCommand ffmpeg_command(const MediaHost* app);
process::ChildCommand ffprobe_command(const MediaHost* app);

// Sets the working folder and PATH of a tool command when a runtime root holds FFmpeg.
void configure_media_tool_command(process::ChildCommand& command, const MediaHost* app);

// A local path as FFmpeg and ffprobe must receive it: "file:" followed by the absolute path, so
// that a name beginning with "-" is no option and "concat:", "http:" or "subfile," are no
// protocols. Relative names are taken relative to this process's current folder (the tool may run
// in another working folder). A path that exists and is no regular file (a named pipe, a device,
// a folder) throws MediaError "<path> is a named pipe, not a regular file".
std::string media_file_arg(const std::string& path);

}  // namespace tavro::media
