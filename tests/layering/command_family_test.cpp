// Every command family is thin over its subsystem: src/commands/<family> holds the commands
// (argument decoding, the call into the subsystem, the answer), src/core/<family> holds the
// subsystem itself as a library of its own. The command surface, which every family is written
// against, is the one folder without a subsystem of its own. src/core never reaches up into the
// command layer: no include, no link to one of its libraries, no name of its types (not even a
// declaration ahead, which the include order cannot see).
#include "layering/file_text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSrc = TAVRO_SOURCE_DIR;

// The folders of src/commands that are not a family: the surface every family is written against.
const std::set<std::string> kNotFamilies = {"surface"};

// Families whose subsystem lives in src/core under other names than the family's own.
const std::map<std::string, std::vector<std::string>> kCoreHomes = {
    {"cloud", {"cloud_transfer", "cloud_launcher"}},
};

// Families whose subsystem still lives in their command folder. A family leaves this list when its
// logic has moved to src/core; the list only shrinks.
const std::set<std::string> kNotYetMoved = {};

std::vector<std::string> folders(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_directory()) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A CMake file's text without its comments.
std::string cmake_code(const fs::path& file) {
  std::istringstream in(tavro::layering::file_text(file));
  std::string out, line;
  while (std::getline(in, line)) out += line.substr(0, line.find('#')) + "\n";
  return out;
}

std::vector<std::string> core_homes(const std::string& family) {
  auto mapped = kCoreHomes.find(family);
  return mapped == kCoreHomes.end() ? std::vector<std::string>{family} : mapped->second;
}

// What each rule finds wrong in the tree under `src`, one line per fault.
std::vector<std::string> families_without_core(const fs::path& src, const std::set<std::string>& not_yet_moved) {
  std::vector<std::string> faults;
  for (const std::string& family : folders(src / "commands")) {
    if (kNotFamilies.count(family) || not_yet_moved.count(family)) continue;
    for (const std::string& home : core_homes(family))
      if (!fs::exists(src / "core" / home / "CMakeLists.txt"))
        faults.push_back("commands/" + family + " has no library src/core/" + home + " holding its subsystem");
  }
  return faults;
}

std::vector<std::string> core_links_to_commands(const fs::path& src) {
  const std::regex add_library(R"(add_library\s*\(\s*([A-Za-z0-9_]+))");
  std::set<std::string> command_libraries;
  for (const auto& entry : fs::recursive_directory_iterator(src / "commands")) {
    if (entry.path().filename() != "CMakeLists.txt") continue;
    const std::string code = cmake_code(entry.path());
    for (std::sregex_iterator m(code.begin(), code.end(), add_library), end; m != end; ++m)
      command_libraries.insert((*m)[1].str());
  }
  const std::regex word(R"([A-Za-z0-9_:]+)");
  std::vector<std::string> faults;
  for (const auto& entry : fs::recursive_directory_iterator(src / "core")) {
    if (entry.path().filename() != "CMakeLists.txt") continue;
    const std::string code = cmake_code(entry.path());
    for (std::sregex_iterator m(code.begin(), code.end(), word), end; m != end; ++m)
      if (command_libraries.count(m->str()))
        faults.push_back(fs::relative(entry.path(), src).string() + " links the command library " + m->str());
  }
  return faults;
}

std::vector<std::string> core_reaches_up(const fs::path& src) {
  const std::regex reaches_up(R"re(#\s*include\s*"commands/|\bsurface::|namespace\s+(tavro::)?surface\b)re");
  std::vector<std::string> faults;
  for (const auto& entry : fs::recursive_directory_iterator(src / "core")) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      const std::string code = line.substr(0, line.find("//"));
      // The expression only for lines that can match: a regex on every line is slow.
      if (code.find("surface") == std::string::npos && code.find("commands/") == std::string::npos) continue;
      if (std::regex_search(code, reaches_up))
        faults.push_back(fs::relative(entry.path(), src).string() + ":" + std::to_string(number) + ": " + line);
    }
  }
  return faults;
}

TEST(CommandFamilies, EveryMovedFamilyHasItsSubsystemLibraryInCore) {
  EXPECT_GT(folders(kSrc / "commands").size(), 10u);
  for (const auto& f : families_without_core(kSrc, kNotYetMoved)) ADD_FAILURE() << f;
}

TEST(CommandFamilies, ListsNameOnlyFamiliesThatExist) {
  const auto families = folders(kSrc / "commands");
  for (const std::string& family : kNotYetMoved)
    EXPECT_TRUE(std::count(families.begin(), families.end(), family)) << "no family " << family << " to move";
  for (const auto& [family, homes] : kCoreHomes)
    EXPECT_TRUE(std::count(families.begin(), families.end(), family)) << "no family " << family << " to map";
}

TEST(CommandFamilies, CoreNeverLinksIncludesOrNamesTheCommandLayer) {
  ASSERT_TRUE(fs::exists(kSrc / "core" / "pipeline" / "CMakeLists.txt"));
  for (const auto& f : core_links_to_commands(kSrc)) ADD_FAILURE() << f;
  for (const auto& f : core_reaches_up(kSrc)) ADD_FAILURE() << f;
}

// Each rule on a planted tree: a family with no core library, a core library linking a command
// library, and core code including, declaring ahead or naming the command surface. Comments do not
// count.
TEST(CommandFamilies, TheRulesFindPlantedFaults) {
  const fs::path src = fs::temp_directory_path() / ("command_family_test_" + std::to_string(::getpid()));
  fs::remove_all(src);
  auto write = [&](const fs::path& rel, const std::string& text) {
    fs::create_directories((src / rel).parent_path());
    std::ofstream(src / rel) << text;
  };
  write("commands/surface/CMakeLists.txt", "add_library(tavro_command_surface STATIC a.cpp)\n");
  write("commands/lonely/CMakeLists.txt", "add_library(tavro_commands_lonely STATIC a.cpp)\n");
  write("commands/moved/CMakeLists.txt", "add_library( tavro_commands_moved STATIC a.cpp)\n");
  write("commands/waiting/CMakeLists.txt", "add_library(tavro_commands_waiting STATIC a.cpp)\n");
  write("core/moved/CMakeLists.txt",
        "# tavro_command_surface is not linked here\nadd_library(tavro_moved STATIC a.cpp)\n"
        "target_link_libraries(tavro_moved PUBLIC tavro_base tavro_commands_moved)\n");
  write("core/moved/a.h",
        "#pragma once\n// surface::AppHandle stays above\n#include \"commands/surface/app_handle.h\"\n"
        "namespace tavro::surface { struct AppHandle; }\nvoid f(const surface::AppHandle&);\n");

  EXPECT_EQ(families_without_core(src, {"waiting"}),
            std::vector<std::string>{"commands/lonely has no library src/core/lonely holding its subsystem"});
  EXPECT_EQ(core_links_to_commands(src),
            std::vector<std::string>{"core/moved/CMakeLists.txt links the command library tavro_commands_moved"});
  const auto reaches = core_reaches_up(src);
  ASSERT_EQ(reaches.size(), 3u);
  EXPECT_EQ(reaches[0].rfind("core/moved/a.h:3:", 0), 0u);
  EXPECT_EQ(reaches[1].rfind("core/moved/a.h:4:", 0), 0u);
  EXPECT_EQ(reaches[2].rfind("core/moved/a.h:5:", 0), 0u);
  fs::remove_all(src);
}

}  // namespace
