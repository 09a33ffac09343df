#include "layering/static_storage_scan.h"

#include "layering/file_text.h"
#include "layering/owned_state_record.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tavro::layering {
namespace {

namespace fs = std::filesystem;
namespace record = owned_state_record;

bool under(const fs::path& file, const fs::path& root) {
  const auto rel = file.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

// A compile command's words, unquoted as a POSIX shell would (how CMake writes them).
std::vector<std::string> words_of(const std::string& command) {
  std::vector<std::string> out;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (quote == '\'') {
      if (c == '\'') quote = 0;
      else word += c;
    } else if (c == '\\' && i + 1 < command.size()) {
      word += command[++i];
      in_word = true;
    } else if (quote == '"') {
      if (c == '"') quote = 0;
      else word += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      in_word = true;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) out.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) out.push_back(std::move(word));
  return out;
}

// The files a unity batch includes.
std::vector<fs::path> included_by(const fs::path& batch) {
  static const std::regex include(R"(^#include\s+"([^"]+)\")", std::regex::multiline);
  std::vector<fs::path> out;
  const std::string text = file_text(batch);
  for (std::sregex_iterator m(text.begin(), text.end(), include), end; m != end; ++m)
    out.push_back(fs::weakly_canonical((*m)[1].str()));
  return out;
}

// The parse leaves out what a unit loads from its precompiled header, so the header may hold none
// of the files under root: each header it is made of (CMake's list beside it) is another library's.
void check_precompiled_header(const fs::path& pch, const fs::path& root) {
  fs::path list = pch;
  list.replace_extension();
  if (!fs::exists(list)) throw std::runtime_error("no list of headers beside the precompiled header " + pch.string());
  static const std::regex include(R"(^#include\s*[<"]([^>"]+)[>"])", std::regex::multiline);
  const std::string text = file_text(list);
  for (std::sregex_iterator m(text.begin(), text.end(), include), end; m != end; ++m) {
    const fs::path header = (*m)[1].str();
    if (fs::exists(root / header) || (header.is_absolute() && under(fs::weakly_canonical(header), root)))
      throw std::runtime_error("the precompiled header " + pch.string() + " holds " + header.string() +
                               ", a file of the scanned tree: its variables would go unread");
  }
}

const std::string kPluginOption = "-fplugin=";

bool loads_plugin(const std::string& arg) {
  return arg.rfind(kPluginOption, 0) == 0 && fs::path(arg.substr(kPluginOption.size())).stem() == record::kPluginName;
}

// The hash a record's `defines` line carries for a unit compiled with `args`.
std::string definitions_of(const std::vector<std::string>& args) {
  record::Hash hash;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "-D" || a == "-U") && i + 1 < args.size()) record::add_definition(hash, args[++i], a == "-U");
    else if (a.size() > 2 && (a.rfind("-D", 0) == 0 || a.rfind("-U", 0) == 0)) record::add_definition(hash, a.substr(2), a[1] == 'U');
  }
  return hash.hex();
}

// A record's variables under root, or nothing when it is missing, incomplete or no longer what the
// unit would give: a file it was made from has changed since, or the definitions have.
class Records {
 public:
  explicit Records(const fs::path& root) : root_(root) {}

  std::optional<std::vector<MutableStatic>> read(const fs::path& path, const std::string& definitions) {
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line) || line != record::kHeader) return std::nullopt;
    std::vector<MutableStatic> found;
    bool defined = false;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string kind;
      words >> kind;
      if (kind == "end") return defined ? std::optional(std::move(found)) : std::nullopt;
      if (kind == "defines") {
        std::string hash;
        words >> hash;
        if (hash != definitions) return std::nullopt;
        defined = true;
      } else if (kind == "read") {
        std::string hash, file;
        words >> hash;
        std::getline(words >> std::ws, file);
        if (hash_of(file) != hash) return std::nullopt;
      } else if (kind == "static") {
        MutableStatic s;
        std::string file;
        words >> s.line >> s.name;
        std::getline(words >> std::ws, file);
        const fs::path canonical = fs::weakly_canonical(file);
        if (!under(canonical, root_)) continue;
        s.file = canonical.lexically_relative(root_).string();
        found.push_back(std::move(s));
      } else {
        return std::nullopt;
      }
    }
    return std::nullopt;  // cut short
  }

 private:
  const std::string& hash_of(const std::string& file) {
    auto [it, fresh] = hashes_.try_emplace(file);
    if (fresh) {
      if (fs::is_regular_file(file)) {
        record::Hash hash;
        hash.add(file_text(file));
        it->second = hash.hex();
      } else {
        it->second = "missing";
      }
    }
    return it->second;
  }

  fs::path root_;
  std::map<std::string, std::string> hashes_;
};

// Runs `argv` in `dir`, its error output into `errors`; its exit status.
int run(const std::vector<std::string>& argv, const fs::path& dir, const fs::path& errors) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot run " + argv[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Parses `unit` with clang and the plugin, which writes the unit's record to `out`.
void parse(const CompileUnit& unit, const fs::path& out, const fs::path& errors) {
  std::vector<std::string> argv{unit.compiler};
  argv.insert(argv.end(), unit.args.begin(), unit.args.end());
  // Errors are what the parse needs to hear of; the warnings' analyses of every function were
  // about a sixth of its time.
  argv.insert(argv.end(), {"-fsyntax-only", "-w", "-fplugin-arg-" + std::string(record::kPluginName) + "-out=" + out.string(),
                           unit.file.string()});
  fs::remove(out);
  fs::create_directories(out.parent_path());
  if (run(argv, unit.directory, errors) != 0) throw std::runtime_error(unit.file.string() + " does not compile:\n" + file_text(errors));
  if (!fs::exists(out)) throw std::runtime_error("clang parsed " + unit.file.string() + " but the owned-state plugin wrote no record");
}

}  // namespace

const CompileUnit& typical_unit(const std::vector<CompileUnit>& units) {
  auto loads = [](const CompileUnit& u) { return !u.record.empty(); };
  // The headers the libraries share are then read from their precompiled header, about a tenth of
  // the time of parsing them (0.07 against 0.6 CPU-s for a small file).
  auto it = std::find_if(units.begin(), units.end(), [&](const CompileUnit& u) {
    return loads(u) && std::find(u.args.begin(), u.args.end(), "-include-pch") != u.args.end();
  });
  if (it == units.end()) it = std::find_if(units.begin(), units.end(), loads);
  if (it == units.end()) throw std::runtime_error("no unit loads the owned-state plugin");
  return *it;
}

CompileUnit unit_for(const CompileUnit& like, const fs::path& file, const fs::path& root) {
  CompileUnit unit = like;
  unit.file = file;
  unit.under = {fs::weakly_canonical(file)};
  if (!under(unit.under.front(), fs::weakly_canonical(root))) unit.under.clear();
  unit.record.clear();
  return unit;
}

std::vector<CompileUnit> compile_units_under(const fs::path& build_dir, const fs::path& root_in) {
  const fs::path root = fs::weakly_canonical(root_in);
  const fs::path database = build_dir / "compile_commands.json";
  if (!fs::exists(database)) throw std::runtime_error("no compile_commands.json in " + build_dir.string());
  const auto commands = nlohmann::json::parse(file_text(database));
  std::vector<CompileUnit> units;
  std::set<fs::path> covered;
  std::set<std::string> headers_checked;
  std::optional<std::string> plugin;
  for (const auto& command : commands) {
    const fs::path dir = command.at("directory").get<std::string>();
    fs::path file = command.at("file").get<std::string>();
    if (file.is_relative()) file = dir / file;
    file = fs::weakly_canonical(file);
    std::vector<fs::path> files{file};
    if (!under(file, root)) {
      // A unity batch of a library under root is in the build tree, beside the library's objects.
      if (file.extension() != ".cxx" || file.filename().string().rfind("unity_", 0) != 0) continue;
      files = included_by(file);
      std::erase_if(files, [&](const fs::path& f) { return !under(f, root); });
      if (files.empty()) continue;
    }
    const std::vector<std::string> words =
        command.contains("arguments") ? command["arguments"].get<std::vector<std::string>>() : words_of(command.at("command").get<std::string>());
    if (words.empty()) continue;
    CompileUnit unit{file, files, dir, words.front(), {}, {}};
    bool with_plugin = false;
    for (std::size_t a = 1; a < words.size(); ++a) {
      const std::string& arg = words[a];
      if (arg == "-o" && a + 1 < words.size()) {
        unit.record = dir / (words[++a] + ".statics");
        continue;
      }
      if (arg == "-c" || fs::weakly_canonical(dir / arg) == file) continue;
      if (arg == "-include-pch" && a + 1 < words.size()) {
        const std::string& pch = words[a + 1];
        if (headers_checked.insert(pch).second) check_precompiled_header(dir / pch, root);
      }
      if (loads_plugin(arg)) {
        with_plugin = true;
        if (!plugin) plugin = arg;
      }
      unit.args.push_back(arg);
    }
    if (!with_plugin) unit.record.clear();
    covered.insert(files.begin(), files.end());
    units.push_back(std::move(unit));
  }
  if (units.empty()) throw std::runtime_error("no unit of " + build_dir.string() + " compiles a file under " + root.string());
  if (!plugin)
    throw std::runtime_error("no compile of " + root.string() + " in " + build_dir.string() + " loads the owned-state plugin (" +
                             kPluginOption + "<build>/owned_state/" + std::string(record::kPluginName) +
                             ".so, which tests/layering/CMakeLists.txt gives every target of src/ in a clang tree)");
  // Every parse runs with the plugin, also that of a unit the build compiles without it.
  for (auto& unit : units)
    if (std::none_of(unit.args.begin(), unit.args.end(), loads_plugin)) unit.args.push_back(*plugin);
  const CompileUnit like = typical_unit(units);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto ext = entry.path().extension();
    if (entry.is_regular_file() && (ext == ".cpp" || ext == ".cc") && !covered.count(fs::weakly_canonical(entry.path())))
      units.push_back(unit_for(like, entry.path(), root));
  }
  return units;
}

StaticsFound mutable_statics(const std::vector<CompileUnit>& units, const fs::path& root_in) {
  const fs::path root = fs::weakly_canonical(root_in);
  Records records(root);
  std::set<MutableStatic> found;
  StaticsFound out;
  std::vector<bool> answered(units.size(), false);
  std::set<fs::path> covered;
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (units[i].record.empty()) continue;
    if (auto here = records.read(units[i].record, definitions_of(units[i].args))) {
      found.insert(here->begin(), here->end());
      covered.insert(units[i].under.begin(), units[i].under.end());
      answered[i] = true;
      ++out.from_records;
    }
  }
  // The others, each unit whose files a current record does not cover yet (a file two targets
  // compile is read once), written where the build writes the unit's record if it has one.
  const fs::path scratch = fs::temp_directory_path() / ("owned_state_records_" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  std::vector<std::pair<std::size_t, fs::path>> to_parse;
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (answered[i]) continue;
    const auto& files = units[i].under;
    if (!files.empty() && std::all_of(files.begin(), files.end(), [&](const fs::path& f) { return covered.count(f) > 0; })) continue;
    covered.insert(files.begin(), files.end());
    to_parse.emplace_back(i, units[i].record.empty() ? scratch / (std::to_string(i) + ".statics") : units[i].record);
  }
  std::vector<std::string> failures;
  std::mutex mutex;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t k; (k = next++) < to_parse.size();) {
      const auto& [i, path] = to_parse[k];
      try {
        parse(units[i], path, scratch / (std::to_string(i) + ".errors"));
        std::lock_guard lock(mutex);
        const auto here = records.read(path, definitions_of(units[i].args));
        if (!here) throw std::runtime_error("the owned-state plugin's record " + path.string() + " for " + units[i].file.string() + " is not current");
        found.insert(here->begin(), here->end());
      } catch (const std::exception& e) {
        std::lock_guard lock(mutex);
        failures.push_back(e.what());
      }
    }
  };
  // Two parses at a time: more share the memory bus and the caches and take more processor time in
  // all, while one alone would make this the longest test by far when many units are parsed.
  const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, std::max<std::size_t>(1, std::min<std::size_t>(2, to_parse.size())));
  std::vector<std::thread> threads;
  for (std::size_t w = 0; w < workers; ++w) threads.emplace_back(work);
  for (auto& t : threads) t.join();
  fs::remove_all(scratch);
  if (!failures.empty()) {
    std::string all;
    for (const auto& f : failures) all += f + "\n";
    throw std::runtime_error(all);
  }
  out.parsed = to_parse.size();
  for (const auto& [i, path] : to_parse) out.parsed_files.push_back(units[i].file);
  out.statics.assign(found.begin(), found.end());
  return out;
}

}  // namespace tavro::layering
