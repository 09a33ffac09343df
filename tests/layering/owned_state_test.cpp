// State belongs to the object that owns it (the application context, a store, a service), handed
// down: src/ holds no mutable variable with static storage, neither a function's `static` nor one at
// namespace scope nor a static data member, whatever holds it (a pointer to a never-destroyed
// object, a mutex, a container, a flag). Constants pass. The few objects that are the process's by
// nature are listed below, each with its reason.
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

namespace owned_state {
namespace {

namespace fs = std::filesystem;

const fs::path kSrc = TAVRO_SOURCE_DIR;

// "<file under src>:<variable>" of the process-wide objects that are forced, and why.
const std::map<std::string, std::string> kForced = {
    {"app/crash_log.cpp:alt_stack", "the signal stack the crash handler runs on, set before anything else and used until the end"},
    {"app/crash_log.cpp:g_fatal", "what the fatal-signal handler writes, prepared beforehand: a signal handler reaches nothing else"},
    {"base/runtime/log_facility.cpp:f",
     "the log every layer and thread writes to, the crash handler too, before the application context exists and after it ends"},
    {"net/http_client.cpp:once", "the HTTP library's own initialisation is process-wide and runs once"},
    {"core/pipeline/ffmpeg_libraries.cpp:api", "the FFmpeg libraries are loaded into the process once; their entry points are the process's"},
    {"core/pipeline/filter_chain_check.cpp:quiet", "the FFmpeg libraries' log level is process-wide and set once"},
    {"platform/process/live_children.cpp:installations_mutex",
     "spawn() and the reaping reach the owner's registry on any thread, also while the process ends"},
    {"platform/process/live_children.cpp:top_installation",
     "spawn() and the reaping reach the owner's registry on any thread, also while the process ends"},
};

// The code without comments, preprocessor lines and the contents of string and character literals,
// line breaks kept so that line numbers stay.
std::string code_of(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool line_start = true;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '\n') {
      out += c;
      line_start = true;
      ++i;
      continue;
    }
    if (line_start && c == '#') {  // a preprocessor line, continued by a backslash
      while (i < text.size() && !(text[i] == '\n' && text[i - 1] != '\\')) {
        if (text[i] == '\n') out += '\n';
        ++i;
      }
      continue;
    }
    if (c != ' ' && c != '\t') line_start = false;
    if (c == '/' && next == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && next == '*') {
      const std::size_t end = text.find("*/", i + 2);
      const std::size_t stop = end == std::string::npos ? text.size() : end + 2;
      out += std::string(std::count(text.begin() + i, text.begin() + stop, '\n'), '\n');
      i = stop;
      continue;
    }
    if (c == 'R' && next == '"' && (i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_'))) {
      const std::size_t open = text.find('(', i + 2);
      const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
      const std::size_t end = text.find(close, open);
      const std::size_t stop = end == std::string::npos ? text.size() : end + close.size();
      out += "\"\"" + std::string(std::count(text.begin() + i, text.begin() + stop, '\n'), '\n');
      i = stop;
      continue;
    }
    const bool digit_separator = c == '\'' && i > 0 && std::isalnum(static_cast<unsigned char>(text[i - 1]));
    if ((c == '"' || c == '\'') && !digit_separator) {
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != c && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
      out += c;
      out += c;
      i = j + 1;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\n") - b + 1);
}

// `s` with the contents of its angle brackets dropped: "std::map<int, std::set<int>> m" -> "std::map<> m".
std::string without_template_arguments(const std::string& s) {
  std::string out;
  int depth = 0;
  for (char c : s) {
    if (c == '<') {
      if (depth++ == 0) out += c;
    } else if (c == '>' && depth > 0) {
      if (--depth == 0) out += c;
    } else if (depth == 0) {
      out += c;
    }
  }
  return out;
}

enum class Scope { Namespace, Class, Function, Initializer };

// What a brace opens, from the code before it (since the last ';', '{' or '}').
Scope scope_opened_by(const std::string& before, Scope enclosing) {
  static const std::regex namespace_head(R"(^(inline\s+)?namespace\b|^extern\s*""$)");
  static const std::regex class_head(R"((^|\s)(class|struct|union|enum)\b)");
  static const std::regex function_tail(R"([)\]]\s*((const|noexcept|override|final|mutable|volatile|try|&|&&)\s*|->.*)*$)");
  if (enclosing == Scope::Initializer) return Scope::Initializer;
  const std::string head = trim(before);
  auto has = [&](const char* part) { return head.find(part) != std::string::npos; };
  if (head.empty() || head == "else" || head == "do" || head == "try" || head.back() == ':' || head.back() == ')' ||
      head.back() == ']')
    return Scope::Function;
  // The expressions only where they can match: a regex on every brace is slow.
  if ((has("namespace") || has("extern")) && std::regex_search(head, namespace_head)) return Scope::Namespace;
  if ((has(")") || has("]")) && std::regex_search(head, function_tail)) return Scope::Function;
  if ((has("class") || has("struct") || has("union") || has("enum")) && !has("=") &&
      std::regex_search(without_template_arguments(head), class_head))
    return Scope::Class;
  return Scope::Initializer;
}

// The variable a declaration at `scope` makes mutable with static storage, or "" when it makes none.
std::string mutable_static_in(std::string decl, Scope scope) {
  static const std::regex leading(R"(^((public|private|protected)\s*:|\[\[[^\]]*\]\]|alignas\s*\([^)]*\))\s*)");
  static const std::regex not_a_variable(
      R"(^(using|typedef|namespace|template|class|struct|union|enum|friend|return|static_assert|extern|goto|case|default|delete|throw|co_return|co_yield)\b|\boperator\b)");
  static const std::regex word(R"([A-Za-z_][A-Za-z0-9_]*)");
  if (scope == Scope::Initializer) return "";
  if (scope != Scope::Namespace && decl.find("static") == std::string::npos && decl.find("thread_local") == std::string::npos)
    return "";
  decl = trim(decl);
  for (std::smatch m; std::regex_search(decl, m, leading);) decl = trim(m.suffix().str());
  if (decl.empty() || std::regex_search(decl, not_a_variable)) return "";
  std::string declarator = without_template_arguments(decl);
  for (std::size_t eq = declarator.find('='); eq != std::string::npos; eq = declarator.find('=', eq + 2)) {
    if (eq + 1 < declarator.size() && declarator[eq + 1] == '=') continue;
    declarator = declarator.substr(0, eq);
    break;
  }
  if (declarator.find('(') != std::string::npos) return "";  // a function
  std::vector<std::string> words;
  for (std::sregex_iterator m(declarator.begin(), declarator.end(), word), end; m != end; ++m) words.push_back(m->str());
  auto has = [&](const char* w) { return std::count(words.begin(), words.end(), std::string(w)) > 0; };
  const bool storage = has("static") || has("thread_local");
  if (scope == Scope::Function || scope == Scope::Class) {
    if (!storage) return "";
  } else if (scope != Scope::Namespace || words.size() < 2) {
    return "";
  }
  if (has("constexpr") || has("const")) return "";
  const auto bracket = declarator.find('[');
  const std::string named = bracket == std::string::npos ? declarator : declarator.substr(0, bracket);
  std::string name;
  for (std::sregex_iterator m(named.begin(), named.end(), word), end; m != end; ++m) name = m->str();
  return name;
}

struct Found {
  std::string file;  // relative to the scanned folder
  int line = 0;
  std::string name;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& f) { return out << f.file << ":" << f.line << ": " << f.name; }

// Every mutable variable with static storage in the C++ files under `src`.
std::vector<Found> mutable_statics(const fs::path& src) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp" || ext == ".hpp" || ext == ".cc")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<Found> found;
  for (const auto& file : files) {
    const std::string code = code_of(tavro::layering::file_text(file));
    std::vector<Scope> scopes{Scope::Namespace};
    std::string chunk;
    bool blank = true;  // whether the chunk so far is white space
    int line = 1, chunk_line = 1, parens = 0;
    auto check = [&] {
      const std::string name = mutable_static_in(chunk, scopes.back());
      if (!name.empty()) found.push_back({fs::relative(file, src).string(), chunk_line, name});
    };
    for (char c : code) {
      if (c == '\n') ++line;
      if (blank) chunk_line = line;
      if (c == '(') ++parens;
      if (c == ')' && parens > 0) --parens;
      if (parens > 0 || (c != ';' && c != '{' && c != '}')) {
        chunk += c;
        blank = blank && (c == ' ' || c == '\t' || c == '\n');
        continue;
      }
      if (c == '{') {
        const Scope opened = scope_opened_by(chunk, scopes.back());
        if (opened == Scope::Initializer && scopes.back() != Scope::Initializer) check();
        scopes.push_back(opened);
      } else if (c == '}') {
        if (scopes.size() > 1) scopes.pop_back();
      } else {
        check();
      }
      chunk.clear();
      blank = true;
    }
  }
  return found;
}

TEST(OwnedState, SrcHoldsNoMutableStaticBeyondTheForcedOnes) {
  ASSERT_TRUE(fs::exists(kSrc / "platform" / "process" / "live_children.cpp"));
  std::set<std::string> seen;
  for (const auto& f : mutable_statics(kSrc)) {
    const std::string key = f.file + ":" + f.name;
    seen.insert(key);
    if (!kForced.count(key)) ADD_FAILURE() << f << " is process-wide mutable state: give it an owner that hands it down";
  }
  for (const auto& [key, why] : kForced) EXPECT_TRUE(seen.count(key)) << key << " is listed as forced but no longer there";
}

// The scan on planted files: what it finds, and the constants, functions, types and comments it
// passes.
TEST(OwnedState, TheScanFindsPlantedStaticsAndPassesConstants) {
  const fs::path src = fs::temp_directory_path() / ("owned_state_test_" + std::to_string(::getpid()));
  fs::remove_all(src);
  fs::create_directories(src);
  std::ofstream(src / "planted.cpp") << R"(#include <map>
#define HELD static std::mutex held_by_macro;
namespace app {
namespace {
std::mutex registry_mutex;
const std::map<int, int> kTable = {{1, 2}};
constexpr int kLimit = 3;
constinit Registry* current = nullptr;
const char* const kName = "x { ; }";
std::atomic<bool> stopping{false};
}  // namespace
struct Counter {
  static int count;
  static constexpr int kStep = 2;
  static Counter make(int start);
  int own = 0;
};
Registry& registry() {
  static auto* r = new Registry();  // static auto* commented = new Registry();
  static const std::string label = "static std::set<int> in_text;";
  static std::vector<int> seen{1, 2};
  /* static std::set<int> in_block_comment; */
  auto each = [&](int v) { static thread_local int calls; return v; };
  for (int i = 0; i < 2; ++i) {
  }
  return *r;
}
static void helper(int x);
Holder::Holder(int v) : value_{v}, table_{} {
  static std::once_flag once;
}
}  // namespace app
)";
  const auto found = mutable_statics(src);
  fs::remove_all(src);
  EXPECT_EQ(found, (std::vector<Found>{{"planted.cpp", 5, "registry_mutex"},
                                       {"planted.cpp", 8, "current"},
                                       {"planted.cpp", 10, "stopping"},
                                       {"planted.cpp", 13, "count"},
                                       {"planted.cpp", 19, "r"},
                                       {"planted.cpp", 21, "seen"},
                                       {"planted.cpp", 23, "calls"},
                                       {"planted.cpp", 30, "once"}}));
}

}  // namespace
}  // namespace owned_state
