#include "commands/media/media_commands.h"

#include "commands/media/duration_probe.h"
#include "commands/media/hw_encoders.h"
#include "commands/media/media_info.h"

#include <cmath>

namespace tavro::media {

namespace {

using shell::AppHandle;
using shell::CommandArgs;
using shell::Json;

// Records are written with their keys in order; the answer travels as a plain JSON value.
Json answer(const nlohmann::ordered_json& value) { return Json::parse(value.dump()); }

void add(shell::CommandTable& table, const char* name, shell::ValueBody body) {
  table.add(name, shell::CommandMode::AsyncBlocking, shell::value_command(std::move(body)));
}

}  // namespace

void register_media_commands(shell::CommandTable& table) {
  add(table, "get_media_info", [](const CommandArgs& args, const AppHandle& app) {
    std::string path = args.text("filePath");
    return answer(write_media_info(probe_media_info(&app, path)));
  });
  add(table, "probe_media_duration_seconds", [](const CommandArgs& args, const AppHandle& app) {
    std::string path = args.text("filePath");
    double seconds = probe_media_duration_seconds(&app, path);
    return std::isfinite(seconds) ? Json(seconds) : Json(nullptr);
  });
  add(table, "detect_hw_encoding", [](const CommandArgs&, const AppHandle& app) {
    return answer(write_hw_encoding_support(detect_hw_encoding(&app)));
  });
}

}  // namespace tavro::media
