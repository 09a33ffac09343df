/*
 * Stores a pipeline preset as pretty-printed JSON in a folder under the hub root and returns the
 * file's path. The text is parsed before the file is touched, so malformed JSON leaves an
 * installed preset as it was. Failures to create the folder, parse, serialize or write leave as
 * HubError, each with its own prefix.
 */
#include "core/hub/hub_service.h"

#include "json/document.h"
#include "types/atomic_file.h"
#include "types/record_writer.h"

namespace tavro::hub {

namespace fs = std::filesystem;

std::string install_hub_pipeline_preset(const HubEnvironment& env, const std::string& listing_id, const std::string& version,
                                        const std::string& preset_json) {
  const fs::path folder = hub_root_dir(env) / "pipeline-presets";
  std::error_code ec;
  // A folder that already exists sets no error, so repeated installs pass here.
  fs::create_directories(folder, ec);
  if (ec) throw HubError("Failed to create pipeline preset directory: " + ec.message());
  const fs::path file = folder / (sanitize_install_name(listing_id) + "-" + sanitize_install_name(version) + ".json");

  json::Json value;
  try {
    value = json::parse(preset_json);
  } catch (const std::exception& e) {
    throw HubError(std::string("Invalid pipeline preset JSON: ") + e.what());
  }
  std::string text;
  try {
    text = types::pretty_text(types::generic_value(value));
  } catch (const std::exception& e) {
    throw HubError(std::string("Failed to serialize pipeline preset JSON: ") + e.what());
  }
  // Written beside the file and renamed over it: a failed write leaves the earlier preset whole.
  try {
    types::write_file_atomically(file, text);
  } catch (const std::exception& e) {
    throw HubError(std::string("Failed to write pipeline preset file: ") + e.what());
  }
  return plugins::path_text(file);
}

}  // namespace tavro::hub
