// The log facility: records of level info and above go to standard output and to tavro.log in
// the logs folder. The file holds at most 40,000 bytes; when a record would pass that, the file
// starts over, so only the current file is kept. Timestamps are UTC.
#pragma once

#include <spdlog/logger.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace tavro::runtime {

inline constexpr std::size_t kLogFileMaxBytes = 40'000;

// Installs the facility. A tavro.log that is no regular file (a named pipe, a device) is refused
// with a warning on standard error, and the records then go to standard error only. Throws
// std::exception when the file cannot be opened.
void install_log_facility(const std::filesystem::path& logs_folder);

// The logger of one target ("app_lib", "app_lib::core::cache_cleanup"). Before the facility is
// installed it drops every record.
std::shared_ptr<spdlog::logger> log_target(const std::string& target);

// A diagnostic line that belongs on standard error ("[Plugins] Invalid manifest in ...",
// "[Process] Killed ..."): written there whole, with its line feed, in one write, whether or not
// the facility is installed (the command line installs none), and recorded in the log file as a
// record of `target` when the facility is. It never reaches standard output.
void error_line(const std::string& target, spdlog::level::level_enum level, std::string_view line);

}  // namespace tavro::runtime