// The variables of static or thread storage duration that can be changed, as the compiler reads
// them: the owned-state plugin (owned_state_plugin.cpp), which the tree's compiles of the source
// tree load, records each unit's beside its object; a unit whose record is missing or no longer
// current, or that no target compiles, is parsed again by clang with the same plugin.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace tavro::layering {

// A translation unit as the build compiles it.
struct CompileUnit {
  std::filesystem::path file;                // the source file or the unity batch
  std::vector<std::filesystem::path> under;  // the files under the scanned folder it compiles
  std::filesystem::path directory;           // where the compile runs
  std::string compiler;
  std::vector<std::string> args;  // without the compiler, -c, the output and the file itself
  std::filesystem::path record;   // what the build's compile writes the plugin's record to; empty if none
};

struct MutableStatic {
  std::string file;  // relative to the scanned folder
  int line = 0;
  std::string name;
  auto operator<=>(const MutableStatic&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const MutableStatic& f) {
  return out << f.file << ":" << f.line << ": " << f.name;
}

// The units of the build tree `build_dir` (its compile_commands.json) that compile files under
// `root`, a unity batch standing for the files it includes; a file under `root` that no unit
// compiles gets a unit of its own with the arguments of typical_unit().
// Throws std::runtime_error when no compile loads the plugin, and when a unit's precompiled
// header holds a file under `root` (what a unit loads from its precompiled header goes unread).
std::vector<CompileUnit> compile_units_under(const std::filesystem::path& build_dir, const std::filesystem::path& root);

// The unit another file of the tree is compiled like: one whose compile loads the plugin and, if
// any does, the libraries' precompiled header.
const CompileUnit& typical_unit(const std::vector<CompileUnit>& units);

// `like` compiling `file` instead, with no record of the build's.
CompileUnit unit_for(const CompileUnit& like, const std::filesystem::path& file, const std::filesystem::path& root);

struct StaticsFound {
  std::vector<MutableStatic> statics;  // each once, sorted
  std::size_t from_records = 0;        // units answered by a current record
  std::size_t parsed = 0;              // units parsed again
  std::vector<std::filesystem::path> parsed_files;
};

// Every mutable variable of static or thread storage that `units` define in files under `root`.
// A unit with a current record is answered by it; of the others, each that compiles a file no
// current record covers is parsed again (two at a time), which also makes its record current.
// Throws std::runtime_error when a parse fails or has errors (a unit read in part could hide a
// variable) or leaves no record.
StaticsFound mutable_statics(const std::vector<CompileUnit>& units, const std::filesystem::path& root);

}  // namespace tavro::layering
