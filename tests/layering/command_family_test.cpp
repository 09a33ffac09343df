// Every command family is thin over its subsystem: src/commands/<family> holds the commands
// (argument decoding, the call into the subsystem, the answer), src/core/<family> holds the
// subsystem itself as a library of its own. The command surface, which every family is written
// against, is the one folder without a subsystem of its own. Families stand side by side: none
// includes another or links another's library (what two families share belongs in the core library
// it is part of; what one builds for another, the application hands over at registration), and no
// family holds a service: a class the application's services hold, or one that keeps a lock, a
// thread or an atomic, lives in src/core. src/core never reaches up into the command layer: no
// include, no link to one of its libraries, no name of its types (not even a declaration ahead,
// which the include order cannot see).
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

// The files of a family, with their paths under `src`.
std::vector<fs::path> family_files(const fs::path& src, const std::string& family) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(src / "commands" / family)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> families(const fs::path& src) {
  std::vector<std::string> out;
  for (const std::string& folder : folders(src / "commands"))
    if (!kNotFamilies.count(folder)) out.push_back(folder);
  return out;
}

// An include of another family's file, or a link to another family's library.
std::vector<std::string> families_reaching_another(const fs::path& src) {
  const std::regex include_line(R"re(^\s*#\s*include\s*"commands/([A-Za-z0-9_]+)/([^"]*)")re");
  const std::regex add_library(R"(add_library\s*\(\s*([A-Za-z0-9_]+))");
  const std::regex word(R"([A-Za-z0-9_]+)");
  std::map<std::string, std::string> family_of_library;
  for (const std::string& family : families(src)) {
    const fs::path cmake = src / "commands" / family / "CMakeLists.txt";
    if (!fs::exists(cmake)) continue;
    const std::string code = cmake_code(cmake);
    for (std::sregex_iterator m(code.begin(), code.end(), add_library), end; m != end; ++m)
      family_of_library[(*m)[1].str()] = family;
  }
  std::vector<std::string> faults;
  for (const std::string& family : families(src)) {
    for (const fs::path& file : family_files(src, family)) {
      const std::string text = tavro::layering::file_text(file);
      // Lines of code only: an include inside a comment does not count.
      std::istringstream raw(text), code(tavro::layering::code_only(text));
      std::string line, code_line;
      for (int number = 1; std::getline(raw, line) && std::getline(code, code_line); ++number) {
        std::smatch m;
        if (code_line.find("include") == std::string::npos || !std::regex_search(line, m, include_line)) continue;
        const std::string other = m[1].str();
        if (other == family || kNotFamilies.count(other)) continue;
        faults.push_back(fs::relative(file, src).string() + ":" + std::to_string(number) + ": commands/" + family +
                         " includes commands/" + other + "/" + m[2].str());
      }
    }
    const fs::path cmake = src / "commands" / family / "CMakeLists.txt";
    if (!fs::exists(cmake)) continue;
    const std::string code = cmake_code(cmake);
    std::set<std::string> named;
    for (std::sregex_iterator m(code.begin(), code.end(), word), end; m != end; ++m) {
      auto owner = family_of_library.find(m->str());
      if (owner != family_of_library.end() && owner->second != family && named.insert(m->str()).second)
        faults.push_back("commands/" + family + "/CMakeLists.txt: commands/" + family + " links " + m->str() +
                         " of commands/" + owner->second);
    }
  }
  return faults;
}

// What marks a class as a service by what it holds.
const std::vector<std::string> kServiceMembers = {"std::mutex", "std::shared_mutex", "std::recursive_mutex",
                                                  "std::condition_variable", "std::thread", "std::jthread",
                                                  "std::atomic"};

// The words of the application's own files and of the command surface, where the application's
// services are held and named.
std::set<std::string> application_words(const fs::path& src) {
  const std::regex word(R"([A-Za-z_][A-Za-z0-9_]*)");
  std::set<std::string> words;
  for (const fs::path dir : {src / "app", src / "commands" / "surface"}) {
    if (!fs::exists(dir)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".h") continue;
      const std::string code = tavro::layering::code_only(tavro::layering::file_text(entry.path()));
      for (std::sregex_iterator m(code.begin(), code.end(), word), end; m != end; ++m) words.insert(m->str());
    }
  }
  return words;
}

// A class or struct defined in a family that the application holds, or that holds a lock, a thread
// or an atomic.
std::vector<std::string> services_in_families(const fs::path& src) {
  const std::regex class_head(R"((\benum\s+)?\b(class|struct)\s+([A-Za-z_][A-Za-z0-9_]*)\s*(final\s*)?(:[^;{}()]*)?\{)");
  const std::set<std::string> held = application_words(src);
  std::vector<std::string> faults;
  for (const std::string& family : families(src)) {
    for (const fs::path& file : family_files(src, family)) {
      const std::string code = tavro::layering::code_only(tavro::layering::file_text(file));
      for (std::sregex_iterator m(code.begin(), code.end(), class_head), end; m != end; ++m) {
        if ((*m)[1].matched) continue;  // an enumeration
        const std::string name = (*m)[3].str();
        // The class's body, to its closing brace.
        const std::size_t open = m->position() + m->length() - 1;
        std::size_t close = open;
        for (int depth = 0; close < code.size(); ++close) {
          if (code[close] == '{') ++depth;
          if (code[close] == '}' && --depth == 0) break;
        }
        const std::string body = code.substr(open, close - open);
        std::string why;
        if (held.count(name)) why = "the application holds it";
        for (const std::string& member : kServiceMembers)
          if (why.empty() && body.find(member) != std::string::npos) why = "it holds a " + member;
        if (!why.empty())
          faults.push_back(fs::relative(file, src).string() + ": " + (*m)[2].str() + " " + name +
                           " is a service in commands/" + family + " (" + why + "); it belongs in src/core");
      }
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

TEST(CommandFamilies, NoFamilyIncludesOrLinksAnother) {
  for (const auto& f : families_reaching_another(kSrc)) ADD_FAILURE() << f;
}

TEST(CommandFamilies, NoFamilyHoldsAService) {
  for (const auto& f : services_in_families(kSrc)) ADD_FAILURE() << f;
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

// The rules on families, each on a small planted tree: the faults each must name, and the
// look-alikes it must pass (the surface and core, a family's own files, comments, plain records,
// an interface implemented over the application handle).
struct PlantedTree {
  const char* what;
  std::map<std::string, std::string> files;
  std::vector<std::string> reaching;
  std::vector<std::string> services;
};

const std::vector<PlantedTree> kPlantedTrees = {
    {"a family including another family's header",
     {{"commands/alpha/a.cpp",
       "#include \"commands/alpha/a.h\"\n#include \"commands/surface/app_handle.h\"\n#include \"core/beta/beta.h\"\n"
       "// #include \"commands/beta/b.h\" is only mentioned\n/* #include \"commands/beta/b.h\" */\n"
       "#include \"commands/beta/b.h\"\n"},
      {"commands/beta/b.h", "#pragma once\n"}},
     {"commands/alpha/a.cpp:6: commands/alpha includes commands/beta/b.h"},
     {}},
    {"a family linking another family's library",
     {{"commands/alpha/CMakeLists.txt",
       "add_library(tavro_commands_alpha STATIC a.cpp)\n# not tavro_commands_beta\n"
       "target_link_libraries(tavro_commands_alpha PUBLIC tavro_command_surface tavro_beta tavro_commands_beta)\n"},
      {"commands/beta/CMakeLists.txt", "add_library(tavro_commands_beta STATIC b.cpp)\n"}},
     {"commands/alpha/CMakeLists.txt: commands/alpha links tavro_commands_beta of commands/beta"},
     {}},
    {"a service the application holds, defined in a family",
     {{"commands/beta/beta_service.h",
       "namespace tavro::beta {\nclass BetaService {\n public:\n  int count() const { return count_; }\n\n private:\n"
       "  int count_ = 0;\n};\n}\n"},
      {"app/app_services.h", "class ApplicationServices {\n  beta::BetaService beta_;\n};\n"}},
     {},
     {"commands/beta/beta_service.h: class BetaService is a service in commands/beta (the application holds it); "
      "it belongs in src/core"}},
    {"a service the command surface names ahead, defined in a family",
     {{"commands/beta/registry.h", "struct Registry final {\n  std::vector<int> entries;\n};\n"},
      {"commands/surface/app_services.h", "namespace tavro::beta {\nstruct Registry;\n}\n"}},
     {},
     {"commands/beta/registry.h: struct Registry is a service in commands/beta (the application holds it); it "
      "belongs in src/core"}},
    {"classes in a family holding a lock or an atomic",
     {{"commands/alpha/watch.cpp",
       "namespace {\nclass LogWatch final : public Watch {\n public:\n  void observe(const std::string& line) {\n"
       "    std::lock_guard lock(mutex_);\n  }\n\n private:\n  std::mutex mutex_;\n};\n"
       "struct Counter { std::atomic<int> calls{0}; };\n}\n"}},
     {},
     {"commands/alpha/watch.cpp: class LogWatch is a service in commands/alpha (it holds a std::mutex); it belongs "
      "in src/core",
      "commands/alpha/watch.cpp: struct Counter is a service in commands/alpha (it holds a std::atomic); it belongs "
      "in src/core"}},
    {"look-alikes that are no fault",
     {{"commands/alpha/a.h",
       "#include \"commands/alpha/b.h\"\nstruct Row {\n  std::string name;\n};\nenum class Mode { Copy };\n"
       "// class Hidden { std::mutex m; };\nconst char* kText = \"class Quoted { std::mutex m; };\";\n"
       "class Bodies final : public JobBodies {\n public:\n  explicit Bodies(const AppHandle& app) : app_(app) {}\n\n"
       " private:\n  AppHandle app_;\n};\n"},
      {"commands/surface/exit_steps.h", "class ExitSteps {\n  std::mutex mutex_;\n};\n"},
      {"core/beta/beta_service.h", "class BetaService {\n  std::mutex mutex_;\n};\n"},
      {"app/app_services.h", "class ApplicationServices {\n  surface::ExitSteps exit_steps_;\n  beta::BetaService beta_;\n};\n"}},
     {},
     {}},
};

TEST(CommandFamilies, TheFamilyRulesFindPlantedFaults) {
  for (const PlantedTree& tree : kPlantedTrees) {
    SCOPED_TRACE(tree.what);
    const fs::path src = fs::temp_directory_path() / ("command_family_tree_" + std::to_string(::getpid()));
    fs::remove_all(src);
    fs::create_directories(src / "commands" / "surface");
    for (const auto& [rel, text] : tree.files) {
      fs::create_directories((src / rel).parent_path());
      std::ofstream(src / rel) << text;
    }
    EXPECT_EQ(families_reaching_another(src), tree.reaching);
    EXPECT_EQ(services_in_families(src), tree.services);
    fs::remove_all(src);
  }
}

}  // namespace
