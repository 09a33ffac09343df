// Whether two paths name one file, so that a tool never writes its result over the file it reads.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavro::platform {

// True when `a` and `b` are one file: both exist and share device and inode (hard links and
// symbolic links included), or they are the same path once links, "." and ".." are resolved.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// The first of `inputs` (empty entries skipped) that is the same file as `output`.
std::optional<std::filesystem::path> input_at_output(const std::filesystem::path& output,
                                                     const std::vector<std::filesystem::path>& inputs);

// "the output <output> is the input file <input>; choose another output name or folder".
std::string output_is_input_text(const std::filesystem::path& output, const std::filesystem::path& input);

}  // namespace tavro::platform
