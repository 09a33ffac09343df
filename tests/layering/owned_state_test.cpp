// State belongs to the object that owns it (the application context, a store, a service), handed
// down: src/ holds no mutable variable with static storage, neither a function's `static` nor one at
// namespace scope nor a static data member nor a `thread_local`, whatever holds it (a pointer to a
// never-destroyed object, a mutex, a container, a flag). Constants pass. The few objects that are
// the process's by nature are listed below, each with its reason. The declarations are read as the
// compiler reads them, by a plugin the build tree's compiles load (static_storage_scan.h).
#include "layering/static_storage_scan.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace owned_state {
namespace {

namespace fs = std::filesystem;
using tavro::layering::CompileUnit;
using tavro::layering::MutableStatic;

const fs::path kSrc = TAVRO_SOURCE_DIR;
const fs::path kBuild = TAVRO_BINARY_DIR;

constexpr const char* kLazyLibrary =
    "the library's own C entry points, which its callers reach by name, forward to it; it is loaded into the process once, on the first call";

// "<file under src>:<variable>" of the process-wide objects that are forced, and why.
const std::map<std::string, std::string> kForced = {
    {"app/crash_log.cpp:alt_stack", "the signal stack the crash handler runs on, set before anything else and used until the end"},
    {"app/crash_log.cpp:g_fatal", "what the fatal-signal handler writes, prepared beforehand: a signal handler reaches nothing else"},
    {"base/runtime/log_facility.cpp:f",
     "the log every layer and thread writes to, the crash handler too, before the application context exists and after it ends"},
    {"net/http_client.cpp:once", "the HTTP library's own initialisation is process-wide and runs once"},
    {"core/pipeline/ffmpeg_libraries.cpp:api", "the FFmpeg libraries are loaded into the process once; their entry points are the process's"},
    {"core/pipeline/ffmpeg_libraries.cpp:quiet", "the FFmpeg libraries' log level is process-wide and set once"},
    {"core/pipeline/y4m_pump.cpp:once",
     "a signal's handler belongs to the process: the pumps' wake signal gets its do-nothing handler once"},
    {"platform/credentials/secret_service_vault.cpp:library", "libsecret is loaded into the process once, on the first use; its entry points are the process's"},
    {"platform/lazy/archive_entry_points.cpp:library", kLazyLibrary},
    {"platform/lazy/crypto_entry_points.cpp:library", kLazyLibrary},
    {"platform/lazy/curl_entry_points.cpp:library", kLazyLibrary},
    {"platform/lazy/icu_entry_points.cpp:library", kLazyLibrary},
    {"platform/lazy/sodium_entry_points.cpp:library", kLazyLibrary},
    {"platform/process/live_children.cpp:installations_mutex",
     "spawn() and the reaping reach the owner's registry on any thread, also while the process ends"},
    {"platform/process/live_children.cpp:top_installation",
     "spawn() and the reaping reach the owner's registry on any thread, also while the process ends"},
};

TEST(OwnedState, SrcHoldsNoMutableStaticBeyondTheForcedOnes) {
  ASSERT_TRUE(fs::exists(kSrc / "platform" / "process" / "live_children.cpp"));
  const auto units = tavro::layering::compile_units_under(kBuild, kSrc);
  const auto scan = tavro::layering::mutable_statics(units, kSrc);
  std::cout << scan.from_records << " units answered by the build's records, " << scan.parsed << " parsed again:\n";
  for (const auto& file : scan.parsed_files) std::cout << "  " << file.string() << "\n";
  std::set<std::string> seen;
  for (const auto& f : scan.statics) {
    const std::string key = f.file + ":" + f.name;
    seen.insert(key);
    if (!kForced.count(key)) ADD_FAILURE() << f << " is process-wide mutable state: give it an owner that hands it down";
  }
  for (const auto& [key, why] : kForced) EXPECT_TRUE(seen.count(key)) << key << " is listed as forced but no longer there";
}

// A planted file and the variables the scan must find in it (by line and name), none when it must
// pass the file.
struct Planted {
  const char* what;
  const char* code;
  std::vector<std::pair<int, std::string>> found;
};

const char* const kPrelude = R"(#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
struct Registry { explicit Registry(int) {} int size = 0; };
struct Stream { Stream(const char*, int) {} };
)";
constexpr int kPreludeLines = 8;

const std::vector<Planted> kPlanted = {
    // The forms of a singleton that a reading by lines took for something else.
    {"an object constructed with parentheses at namespace scope", "Registry direct_registry(1);\n", {{1, "direct_registry"}}},
    {"a function's static constructed with parentheses", "Registry& registry() {\n  static Registry r(4);\n  return r;\n}\n", {{2, "r"}}},
    {"a static pointer to const characters, itself mutable", "static const char* last = nullptr;\n", {{1, "last"}}},
    {"a const pointer to a mutable object", "Registry& registry() {\n  static auto* const h = new Registry(2);\n  return *h;\n}\n",
     {{2, "h"}}},
    {"a thread_local constructed with parentheses", "thread_local int calls(0);\n", {{1, "calls"}}},
    {"a function's thread_local stream",
     "std::ostream* auth_log(std::ostream* log) {\n  thread_local Stream sign_in_log(\"x\", 1);\n  (void)sign_in_log;\n  return log;\n}\n",
     {{2, "sign_in_log"}}},
    {"a thread_local in a lambda",
     "void install() {\n  auto log = []() -> Stream& {\n    thread_local Stream cloud_log(\"x\", 2);\n    return cloud_log;\n  };\n  log();\n}\n",
     {{3, "cloud_log"}}},
    // The other forms of mutable state.
    {"what a macro declares, at the macro's use", "#define HELD static std::mutex held_by_macro;\nHELD\n", {{2, "held_by_macro"}}},
    {"a static data member, at its definition", "struct Counter {\n  static int count;\n  static inline std::atomic<int> live{0};\n};\nint Counter::count = 0;\n",
     {{3, "live"}, {5, "count"}}},
    {"namespace-scope state in an unnamed namespace",
     "namespace {\nstd::mutex registry_mutex;\nconstinit Registry* current = nullptr;\nstd::atomic<bool> stopping{false};\n}\n",
     {{2, "registry_mutex"}, {3, "current"}, {4, "stopping"}}},
    {"a reference to a mutable object", "Registry& shared() {\n  static Registry& r = *new Registry(3);\n  return r;\n}\n", {{2, "r"}}},
    {"a const smart pointer to a mutable object", "const std::unique_ptr<Registry> owned = std::make_unique<Registry>(5);\n",
     {{1, "owned"}}},
    {"an array of mutable pointers", "const char* names[2] = {\"a\", \"b\"};\n", {{1, "names"}}},
    // What passes.
    {"constants",
     "const std::map<int, int> kTable = {{1, 2}};\nconstexpr int kLimit = 3;\nconst char* const kName = \"static int in_text;\";\n"
     "constexpr const char* kNames[] = {\"a\"};\nconst std::unique_ptr<const Registry> kFixed = std::make_unique<const Registry>(1);\n"
     "void (*const kHook)() = nullptr;\nconst Registry& kOne = Registry(1);\n",
     {}},
    {"functions, declarations and types",
     "Registry direct_registry(int);\nstatic void helper(int x);\nextern int defined_elsewhere;\n"
     "struct Counter {\n  static constexpr int kStep = 2;\n  static Counter make(int start);\n  int own = 0;\n};\n",
     {}},
    {"a function's locals, its constants and comments",
     "int f(int v) {\n  static const std::string label = \"x\";\n  static constexpr int kTwice = 2;\n  int local = v;\n"
     "  // static int in_comment;\n  auto each = [&](int w) { return w + local; };\n  return each(kTwice) + int(label.size());\n}\n",
     {}},
};

// The plugin on the planted files, compiled as the build compiles the source tree's files, all in
// one parallel scan.
TEST(OwnedState, TheScanFindsEachPlantedFormAndPassesConstants) {
  const fs::path dir = fs::temp_directory_path() / ("owned_state_test_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const auto units_of_src = tavro::layering::compile_units_under(kBuild, kSrc);
  std::vector<CompileUnit> units;
  for (std::size_t i = 0; i < kPlanted.size(); ++i) {
    const fs::path file = dir / ("planted_" + std::to_string(i) + ".cpp");
    std::ofstream(file) << kPrelude << kPlanted[i].code;
    units.push_back(tavro::layering::unit_for(tavro::layering::typical_unit(units_of_src), file, dir));
  }
  std::vector<MutableStatic> found;
  try {
    const auto scan = tavro::layering::mutable_statics(units, dir);
    EXPECT_EQ(scan.parsed, kPlanted.size());
    found = scan.statics;
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  fs::remove_all(dir);
  for (std::size_t i = 0; i < kPlanted.size(); ++i) {
    const std::string file = "planted_" + std::to_string(i) + ".cpp";
    std::vector<MutableStatic> here, expected;
    for (const auto& f : found)
      if (f.file == file) here.push_back(f);
    for (const auto& [line, name] : kPlanted[i].found) expected.push_back({file, kPreludeLines + line, name});
    EXPECT_EQ(here, expected) << kPlanted[i].what;
  }
}

// A build tree of one unit, src/core/registry.cpp, compiled by `compiler` with `options`, its object
// registry.o in the tree's folder.
void write_tree(const fs::path& dir, const std::string& compiler, const std::string& options) {
  fs::create_directories(dir / "src" / "core");
  std::ofstream(dir / "src" / "core" / "registry.cpp") << "#include \"core/registry.h\"\n";
  std::ofstream(dir / "compile_commands.json")
      << R"([{"directory": ")" << dir.string() << R"(", "file": ")" << (dir / "src" / "core" / "registry.cpp").string()
      << R"(", "command": ")" << compiler << " -I" << (dir / "src").string() << " " << options
      << R"( -std=c++20 -o registry.o -c src/core/registry.cpp"}])";
}

// Trees whose records the scan could not trust are refused, each with a reason naming the fault:
// - a precompiled header holding a header of the scanned tree: the scan skips what a unit loads
//   from it, which would hide that header's variables;
// - compiles that do not load the plugin: no records, so the tree would be read in full each time,
//   or not at all.
TEST(OwnedState, TheScanRefusesTreesItCannotReadRight) {
  struct Case {
    const char* what;
    std::string options, pch, reason;
  };
  const fs::path dir = fs::temp_directory_path() / ("owned_state_refused_" + std::to_string(::getpid()));
  const std::vector<Case> cases = {
      {"a precompiled header holding core/registry.h", "-include-pch " + (dir / "cmake_pch.hxx.pch").string(),
       "#pragma clang system_header\n#include <string>\n#include <core/registry.h>\n", "core/registry.h"},
      {"a tree without the plugin", "-DMODE=1", "", "loads the owned-state plugin"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir);
    write_tree(dir, "clang++", c.options);
    std::ofstream(dir / "src" / "core" / "registry.h") << "inline int calls = 0;\n";
    if (!c.pch.empty()) std::ofstream(dir / "cmake_pch.hxx") << c.pch;
    try {
      tavro::layering::compile_units_under(dir, dir / "src");
      ADD_FAILURE() << c.what << " was taken";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.what << ": " << e.what();
    }
  }
  fs::remove_all(dir);
}

// A unit's record answers for it while the files it was made from and the unit's definitions are
// unchanged; otherwise (a compile the compiler cache answered leaves the record as it was) the
// unit is parsed again, which makes the record current.
TEST(OwnedState, ARecordAnswersOnlyWhileWhatItWasMadeFromIsUnchanged) {
  const fs::path dir = fs::temp_directory_path() / ("owned_state_records_test_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const auto like = tavro::layering::typical_unit(tavro::layering::compile_units_under(kBuild, kSrc));
  std::string plugin;
  for (const auto& a : like.args)
    if (a.rfind("-fplugin=", 0) == 0) plugin = a;
  ASSERT_FALSE(plugin.empty()) << "the tree's first unit does not load the plugin";
  const fs::path header = dir / "src" / "core" / "registry.h";
  struct Step {
    const char* what;
    std::string options, header;
    std::size_t from_records, parsed;
    std::vector<std::pair<int, std::string>> found;
  };
  const std::string one = "inline int calls = 0;\n";
  const std::string two = "inline int calls = 0;\n#if MODE == 1\ninline int more = 0;\n#endif\n";
  const std::vector<Step> steps = {
      {"no record yet", "-DMODE=1", one, 0, 1, {{1, "calls"}}},
      {"the record just made", "-DMODE=1", one, 1, 0, {{1, "calls"}}},
      {"a header changed", "-DMODE=1", two, 0, 1, {{1, "calls"}, {3, "more"}}},
      {"a definition changed", "-DMODE=2", two, 0, 1, {{1, "calls"}}},
  };
  for (const auto& step : steps) {
    write_tree(dir, like.compiler, plugin + " " + step.options);
    std::ofstream(header) << step.header;
    try {
      const auto scan = tavro::layering::mutable_statics(tavro::layering::compile_units_under(dir, dir / "src"), dir / "src");
      EXPECT_EQ(scan.from_records, step.from_records) << step.what;
      EXPECT_EQ(scan.parsed, step.parsed) << step.what;
      std::vector<MutableStatic> expected;
      for (const auto& [line, name] : step.found) expected.push_back({"core/registry.h", line, name});
      EXPECT_EQ(scan.statics, expected) << step.what;
    } catch (const std::exception& e) {
      ADD_FAILURE() << step.what << ": " << e.what();
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace owned_state
