#include "core/files/path_grants_record.h"

#include "base/json/json_types.h"
#include "base/text/utf8.h"

namespace tavro::files {

std::filesystem::path grants_record_file(const std::filesystem::path& app_data_dir) {
  return app_data_dir / ".tavro" / "grants" / "granted-paths.json";
}

std::vector<GrantedPath> read_grants_record(const std::string& text) {
  std::vector<GrantedPath> out;
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object() || !doc.contains("paths") || !doc["paths"].is_array()) return out;
  for (const auto& entry : doc["paths"]) {
    if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string()) continue;
    std::string path = entry["path"].get<std::string>();
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) continue;
    bool folder = entry.contains("folder") && entry["folder"].is_boolean() && entry["folder"].get<bool>();
    out.push_back({std::filesystem::path(std::move(path)), folder});
  }
  return out;
}

std::string write_grants_record(const std::vector<GrantedPath>& paths) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& p : paths) {
    // The record is JSON text: a name that is not UTF-8 cannot be kept (it stays granted for the session).
    if (!text::is_valid_utf8(p.path.string())) continue;
    list.push_back({{"path", p.path.string()}, {"folder", p.folder}});
  }
  return nlohmann::ordered_json{{"paths", std::move(list)}}.dump(1) + "\n";
}

}  // namespace tavro::files
