// Where the readers find procfs and sysfs. The machine's own folders by default; tests point
// them at fixture trees.
#pragma once

#include <filesystem>

namespace tavro::system_info {

struct SystemRoot {
  std::filesystem::path proc = "/proc";
  std::filesystem::path sys = "/sys";
};

}  // namespace tavro::system_info