// Finding the file a program name stands for, the way the child's exec would.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavro::process {

// A name with a "/" is returned as it is. A bare name is looked up in each folder of `path_list`
// (":"-separated; an empty entry means the current folder) and the first executable regular file
// wins. Nothing when no folder holds one.
std::optional<std::filesystem::path> find_program(const std::string& name, const std::string& path_list);

// The separator of search-path lists (PATH, PYTHONPATH) on this platform.
inline constexpr char kPathListSeparator = ':';

}  // namespace tavro::process
