#include "core/files/path_grants_record.h"

#include "base/json/json_types.h"
#include "base/text/utf8.h"

#include <map>
#include <optional>
#include <set>
#include <utility>

namespace tavro::files {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_entry(const nlohmann::json& entry) {
  if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string()) return std::nullopt;
  std::string path = entry["path"].get<std::string>();
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  return fs::path(std::move(path));
}

bool flag(const nlohmann::json& entry, const char* key) {
  return entry.contains(key) && entry[key].is_boolean() && entry[key].get<bool>();
}

// The files picked so far, by folder and stem: the names picked with each stem.
class EarlierPicks {
 public:
  void add(const GrantedPath& p) {
    if (p.folder) return;
    std::string stem = p.path.stem().string();
    if (!stem.empty()) names_[{p.path.parent_path(), std::move(stem)}].insert(p.path.filename().string());
  }

  // Whether `file` is named beside a file picked earlier in its folder, as the application named
  // its outputs there: the name begins with that file's stem, is not that file, and is not hidden.
  // Each beginning of the name is looked up, so that a long record is split in n log n.
  bool beside(const fs::path& file) const {
    const std::string name = file.filename().string();
    if (name.empty() || name.front() == '.') return false;
    std::pair<fs::path, std::string> key{file.parent_path(), std::string()};
    for (std::size_t length = 1; length <= name.size(); ++length) {
      key.second.assign(name, 0, length);
      const auto it = names_.find(key);
      if (it != names_.end() && (it->second.size() > 1 || !it->second.contains(name))) return true;
    }
    return false;
  }

 private:
  std::map<std::pair<fs::path, std::string>, std::set<std::string>> names_;
};

}  // namespace

fs::path grants_record_file(const fs::path& app_data_dir) {
  return app_data_dir / ".tavro" / "grants" / "granted-paths.json";
}

GrantsRecord read_grants_record(const std::string& text, std::size_t earlier_form_kept) {
  GrantsRecord out;
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object() || !doc.contains("paths") || !doc["paths"].is_array()) return out;
  std::vector<GrantedPath> entries;
  for (const auto& entry : doc["paths"]) {
    auto path = absolute_entry(entry);
    if (!path) continue;
    GrantedPath g{std::move(*path), flag(entry, "folder"), false};
    g.saved = !g.folder && flag(entry, "saved");
    entries.push_back(std::move(g));
  }
  if (doc.contains("outputs")) {
    out.picks = std::move(entries);
    if (doc["outputs"].is_array())
      for (const auto& entry : doc["outputs"])
        if (auto path = absolute_entry(entry)) out.outputs.push_back(std::move(*path));
    return out;
  }
  // The earlier form: the newest entries, split into picks and the outputs named beside them.
  if (entries.size() > earlier_form_kept) {
    out.passed_over = entries.size() - earlier_form_kept;
    entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(out.passed_over));
  }
  EarlierPicks earlier;
  for (auto& g : entries) {
    if (!g.folder && earlier.beside(g.path)) {
      out.outputs.push_back(std::move(g.path));
    } else {
      earlier.add(g);
      out.picks.push_back(std::move(g));
    }
  }
  return out;
}

std::string write_grants_record(const GrantsRecord& record) {
  // The record is JSON text: a name that is not UTF-8 cannot be kept (it stays granted for the session).
  nlohmann::ordered_json picks = nlohmann::ordered_json::array();
  for (const auto& p : record.picks) {
    if (!text::is_valid_utf8(p.path.string())) continue;
    nlohmann::ordered_json entry{{"path", p.path.string()}, {"folder", p.folder}};
    if (p.saved) entry["saved"] = true;
    picks.push_back(std::move(entry));
  }
  nlohmann::ordered_json outputs = nlohmann::ordered_json::array();
  for (const auto& o : record.outputs)
    if (text::is_valid_utf8(o.string())) outputs.push_back({{"path", o.string()}});
  return nlohmann::ordered_json{{"paths", std::move(picks)}, {"outputs", std::move(outputs)}}.dump(1) + "\n";
}

}  // namespace tavro::files
