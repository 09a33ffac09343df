// Namespaces follow folders: a file directly in src/<layer>/ is in tavro::<layer>, a file in
// src/<layer>/<module>/ (or deeper) is in tavro::<module>. Nested namespaces under that one and
// anonymous namespaces are free. Another namespace may be opened only to declare its classes
// ahead or to specialise its templates for this folder's types.
#include "layering/file_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <algorithm>
#include <cctype>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string expected_namespace(const fs::path& relative_folder) {
  std::vector<std::string> parts;
  for (const auto& p : relative_folder) parts.push_back(p.string());
  if (parts.empty()) return "tavro";
  return "tavro::" + parts.back();
}

// A block of another namespace is allowed when each of its declarations only names a class ahead
// ("class X;"), opens a namespace inside it (judged on its own) or specialises a template ("template <> ...", or the member of a specialisation
// defined in a source file: "... Traits<T>::member(...) {...}").
bool only_declarations_ahead_or_specialisations(const std::string& body) {
  static const std::regex ahead(R"(^\s*(class|struct)\s+\w+\s*$)");
  static const std::regex specialisation(R"(^\s*template\s*<\s*>)");
  static const std::regex specialisation_member(R"(>\s*::\s*~?\w+\s*\()");
  static const std::regex nested(R"(^\s*namespace\b)");  // judged on its own
  std::string statement;
  int depth = 0;
  auto judge = [&](const std::string& s, bool braced) {
    if (s.find_first_not_of(" \t\n") == std::string::npos) return true;
    if (!braced && std::regex_search(s, ahead)) return true;
    if (braced && std::regex_search(s, nested)) return true;
    return std::regex_search(s, specialisation) || std::regex_search(s, specialisation_member);
  };
  for (char c : body) {
    if (c == '{') {
      if (depth++ == 0 && !judge(statement, true)) return false;
    } else if (c == '}') {
      if (--depth == 0) statement.clear();
    } else if (depth == 0) {
      if (c == ';') {
        if (!judge(statement, false)) return false;
        statement.clear();
      } else {
        statement += c;
      }
    }
  }
  return true;
}

struct Opening {
  std::string name;  // the full name, enclosing namespaces included
  std::size_t line;
  std::string body;
};

// Every named namespace the text opens, with its full name and the text between its braces.
std::vector<Opening> namespace_openings(const std::string& code) {
  std::vector<Opening> found;
  struct Frame {
    std::string full;  // empty for a plain brace
    std::size_t open;
    std::size_t line;
  };
  std::vector<Frame> frames;
  std::map<std::size_t, std::pair<std::string, std::size_t>> opens;  // brace position -> name, line
  auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  std::size_t line = 1, counted = 0;
  for (std::size_t at = code.find("namespace"); at != std::string::npos; at = code.find("namespace", at + 9)) {
    if ((at > 0 && word_char(code[at - 1])) || (at + 9 < code.size() && word_char(code[at + 9]))) continue;
    std::size_t i = at + 9;
    while (i < code.size() && std::isspace(static_cast<unsigned char>(code[i]))) ++i;
    const std::size_t name_start = i;
    while (i < code.size() && (word_char(code[i]) || code[i] == ':')) ++i;
    const std::string name = code.substr(name_start, i - name_start);
    while (i < code.size() && std::isspace(static_cast<unsigned char>(code[i]))) ++i;
    if (i >= code.size() || code[i] != '{') continue;  // an alias or a using-directive
    line += static_cast<std::size_t>(std::count(code.begin() + counted, code.begin() + at, '\n'));
    counted = at;
    opens[i] = {name.empty() ? std::string("(anonymous)") : name, line};
  }
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (code[i] == '{') {
      auto named = opens.find(i);
      if (named == opens.end()) {
        frames.push_back({"", i, 0});
        continue;
      }
      std::string enclosing;
      for (auto f = frames.rbegin(); f != frames.rend(); ++f)
        if (!f->full.empty()) {
          enclosing = f->full;
          break;
        }
      std::string full = named->second.first;
      if (!enclosing.empty()) full = enclosing + "::" + full;
      frames.push_back({full, i, named->second.second});
    } else if (code[i] == '}' && !frames.empty()) {
      const Frame f = frames.back();
      frames.pop_back();
      if (!f.full.empty()) found.push_back({f.full, f.line, code.substr(f.open + 1, i - f.open - 1)});
    }
  }
  return found;
}

bool within(const std::string& name, const std::string& space) {
  return name == space || name.rfind(space + "::", 0) == 0;
}

TEST(NamespaceFolders, EveryFileOpensItsFoldersNamespace) {
  const fs::path src = TAVRO_SOURCE_DIR;
  std::vector<std::string> faults;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    const fs::path folder = fs::relative(entry.path().parent_path(), src);
    const std::string own = expected_namespace(folder == "." ? fs::path() : folder);
    ++files;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    for (const Opening& o : namespace_openings(tavro::layering::code_only(text.str()))) {
      if (o.name == "(anonymous)" || within(o.name, own)) continue;
      if (only_declarations_ahead_or_specialisations(o.body)) continue;
      faults.push_back(fs::relative(entry.path(), src).string() + ":" + std::to_string(o.line) + ": opens " + o.name +
                       ", its folder's namespace is " + own);
    }
  }
  EXPECT_GT(files, 100u);
  for (const auto& f : faults) ADD_FAILURE() << f;
}

TEST(NamespaceFolders, TheCheckTellsDeclarationsAheadFromCode) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
    std::vector<bool> only_ahead;
  };
  for (const Case& c : {
           Case{"namespace tavro::a { class X; struct Y; }", {"tavro::a"}, {true}},
           Case{"namespace tavro::a { int f(); }", {"tavro::a"}, {false}},
           Case{"namespace tavro::a { template <> struct T<int> { static int f(); }; }", {"tavro::a"}, {true}},
           Case{"namespace tavro::a { const S<x>& T<x>::spec() { return s; } }", {"tavro::a"}, {true}},
           Case{"namespace tavro::a { class X { int y; }; }", {"tavro::a"}, {false}},
           Case{"namespace tavro { namespace a { int g(); } }", {"tavro::a", "tavro"}, {false, true}},
           Case{"// namespace tavro::b {\nnamespace tavro::a { const char* s = \"namespace c {\"; }", {"tavro::a"}, {false}},
       }) {
    const auto openings = namespace_openings(tavro::layering::code_only(c.text));
    ASSERT_EQ(openings.size(), c.names.size()) << c.text;
    for (std::size_t i = 0; i < openings.size(); ++i) {
      EXPECT_EQ(openings[i].name, c.names[i]) << c.text;
      EXPECT_EQ(only_declarations_ahead_or_specialisations(openings[i].body), c.only_ahead[i]) << c.text;
    }
  }
}

}  // namespace
