// Includes point down the layer order only: base < platform < json < types, config < net < core
// < commands < shell < app. A source folder that is not in the order fails too, so a new layer is
// placed before it is used.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::map<std::string, int> kRank = {
    {"base", 0}, {"platform", 1}, {"json", 2},     {"types", 3}, {"config", 3},
    {"net", 4}, {"core", 5},      {"commands", 6}, {"shell", 7}, {"app", 8},
};

// Folders under src that hold no C++ (the built front end).
const std::vector<std::string> kNotCode = {"renderer-dist"};

std::string top_folder(const fs::path& relative) { return relative.begin()->string(); }

TEST(LayerOrder, EveryIncludePointsDownOrSideways) {
  const fs::path src = TAVRO_SOURCE_DIR;
  const std::regex include_line(R"re(^\s*#\s*include\s+"([a-z_]+)/)re");
  std::vector<std::string> faults;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const fs::path rel = fs::relative(entry.path(), src);
    const std::string top = top_folder(rel);
    if (std::find(kNotCode.begin(), kNotCode.end(), top) != kNotCode.end()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp" && ext != ".in") continue;
    auto own = kRank.find(top);
    if (own == kRank.end()) {
      faults.push_back(rel.string() + ": folder \"" + top + "\" has no place in the layer order");
      continue;
    }
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      std::smatch m;
      if (!std::regex_search(line, m, include_line)) continue;
      auto target = kRank.find(m[1].str());
      if (target == kRank.end()) continue;  // a library's own folder, not one of ours
      if (target->second > own->second)
        faults.push_back(rel.string() + ":" + std::to_string(number) + ": " + top + " includes " + m[1].str());
    }
  }
  EXPECT_GT(files, 100u);
  for (const auto& f : faults) ADD_FAILURE() << f;
}

}  // namespace
