// The variables of static or thread storage duration that can be changed, read from the code as
// the compiler reads it (libclang, with the build tree's own compile commands): namespace-scope
// variables, a function's or a lambda's `static` and `thread_local` variables and static data
// members, also when a macro declares them. A variable is immutable when it is const and so is
// everything it reaches through a pointer, a reference or a smart pointer in its type.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace tavro::layering {

// A translation unit as the build compiles it: the file and the compiler's arguments (without the
// compiler, the output and the file itself).
struct CompileUnit {
  std::filesystem::path file;
  std::vector<std::string> args;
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
// compiles gets a unit of its own with the arguments of the first, and a file two units compile is
// read once. Throws std::runtime_error when a unit's precompiled header holds a file under `root`
// (the scan does not read what a unit loads from its precompiled header).
std::vector<CompileUnit> compile_units_under(const std::filesystem::path& build_dir, const std::filesystem::path& root);

// `like` compiling `file` instead.
CompileUnit unit_for(const CompileUnit& like, const std::filesystem::path& file);

// Every mutable variable of static or thread storage that `units` define in files under `root`,
// each once, sorted. The units are parsed two at a time. Throws std::runtime_error when a unit
// cannot be parsed or has errors: a unit read in part could hide a variable.
std::vector<MutableStatic> mutable_statics(const std::vector<CompileUnit>& units, const std::filesystem::path& root);

}  // namespace tavro::layering
