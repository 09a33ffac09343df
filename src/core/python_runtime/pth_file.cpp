/*
 * Edits a runtime's search-path file so that packages under Lib\site-packages can be imported. The
 * file is read whole, split into lines, checked for the three needed entries and written back only
 * if one was missing, so a second run changes nothing. A home without such a file is left as it
 * is, while a home that cannot be opened for listing is an error.
 */
#include "core/python_runtime/pth_file.h"
#include "base/text/text_forms.h"
#include "platform/atomic_file.h"
#include "base/text/ascii.h"

#include "core/python_runtime/python_runtime_locator.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace tavro::python_runtime {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> find_pth_file(const fs::path& home) {
  std::error_code ec;
  fs::directory_iterator it(home, ec);
  if (ec) throw PythonRuntimeError("Failed to inspect bundled Python directory: " + ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    // The 11 characters are "python" plus "._pth", so "python._pth" is the shortest match;
    // "python312._pth" fits too. The first match in listing order wins.
    if (name.rfind("python", 0) == 0 && name.size() >= 5 + 6 && name.compare(name.size() - 5, 5, "._pth") == 0)
      return it->path();
  }
  return std::nullopt;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // A CR is dropped only before an LF, and a final LF adds no empty line: "a\r\nb\n" gives "a"
    // and "b".
    if (!line.empty() && line.back() == '\r' && end != std::string::npos) line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

void ensure_pth_site_packages(const fs::path& home) {
  auto pth = find_pth_file(home);
  if (!pth) return;

  std::ifstream in(*pth, std::ios::binary);
  if (!in) throw PythonRuntimeError("Failed to read " + pth->string() + ": " + std::strerror(errno));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) throw PythonRuntimeError("Failed to read " + pth->string() + ": " + std::strerror(errno));
  std::vector<std::string> lines = split_lines(buffer.str());

  bool has_lib = false, has_site = false;
  for (const auto& raw : lines) {
    std::string t(text::trim_ascii_space(raw));
    if (text::ascii_lower(t) == "lib") has_lib = true;
    // Only this copy is normalised: "lib/Site-Packages" counts as present and keeps its spelling
    // in the file.
    std::string slashed = t;
    std::replace(slashed.begin(), slashed.end(), '/', '\\');
    if (text::ascii_lower(slashed) == "lib\\site-packages") has_site = true;
  }
  bool changed = false;
  if (!has_lib) lines.emplace_back("Lib"), changed = true;
  if (!has_site) lines.emplace_back("Lib\\site-packages"), changed = true;
  bool has_import_site = false;
  for (auto& line : lines) {
    std::string t(text::trim_ascii_space(line));
    // Switches on only the exact text "#import site"; another spelling stays a comment and a new
    // line is appended below. Setting t to the new line lets the next test see it.
    if (t == "#import site") line = "import site", changed = true, t = line;
    if (t == "import site") has_import_site = true;
  }
  if (!has_import_site) lines.emplace_back("import site"), changed = true;
  if (!changed) return;

  std::string text;
  for (const auto& line : lines) text += line + "\n";
  try {
    platform::write_file_atomically(*pth, text);
  } catch (const platform::FileStepError& e) {
    throw PythonRuntimeError("Failed to update " + pth->string() + ": " + e.cause());
  }
}

}  // namespace tavro::python_runtime
