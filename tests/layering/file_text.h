// A source or build file's whole text, for the scans of the source tree.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tavro::layering {

inline std::string file_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tavro::layering
