#include "base/runtime/log_facility.h"

#include <spdlog/details/file_helper.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>

namespace tavro::runtime {

namespace {

class CappedFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  CappedFileSink(std::filesystem::path path, std::size_t max_bytes) : path_(std::move(path)), max_(max_bytes) {
    file_.open(path_.string(), false);
    size_ = file_.size();
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    if (size_ + formatted.size() > max_) {
      file_.close();
      file_.open(path_.string(), true);  // truncate: only the current file is kept
      size_ = 0;
    }
    file_.write(formatted);
    size_ += formatted.size();
    file_.flush();
  }
  void flush_() override { file_.flush(); }

 private:
  std::filesystem::path path_;
  std::size_t max_;
  std::size_t size_ = 0;
  spdlog::details::file_helper file_;
};

struct Facility {
  std::mutex mutex;
  std::vector<spdlog::sink_ptr> sinks;  // empty until installed
  std::map<std::string, std::shared_ptr<spdlog::logger>> loggers;
  // The log file alone, for the lines that go to standard error themselves; empty without a file.
  std::vector<spdlog::sink_ptr> file_sinks;
  std::map<std::string, std::shared_ptr<spdlog::logger>> file_loggers;
};

Facility& facility() {
  static auto* f = new Facility();
  return *f;
}

std::shared_ptr<spdlog::logger> make_logger(const std::string& target, const std::vector<spdlog::sink_ptr>& sinks) {
  auto logger = std::make_shared<spdlog::logger>(target, sinks.begin(), sinks.end());
  logger->set_level(sinks.empty() ? spdlog::level::off : spdlog::level::info);
  logger->set_formatter(std::make_unique<spdlog::pattern_formatter>("[%Y-%m-%d][%H:%M:%S][%n][%^%l%$] %v",
                                                                    spdlog::pattern_time_type::utc));
  logger->flush_on(spdlog::level::info);
  return logger;
}

// Why `path` cannot be the log file, or nothing when it is a regular file (or was just created).
// Opening a named pipe for writing would wait for a reader, so it is opened without waiting and
// looked at before the file sink opens it.
std::optional<std::string> refused_log_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) {
    if (errno == ENXIO) return std::string("it is a named pipe");
    return std::nullopt;  // the file sink reports the cause
  }
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (regular) return std::nullopt;
  return std::string(S_ISFIFO(st.st_mode) ? "it is a named pipe" : "it is not a regular file");
}

}  // namespace

void install_log_facility(const std::filesystem::path& logs_folder) {
  std::error_code ec;
  std::filesystem::create_directories(logs_folder, ec);
  const std::filesystem::path file = logs_folder / "tavro.log";
  std::vector<spdlog::sink_ptr> sinks;
  std::vector<spdlog::sink_ptr> file_sinks;
  if (auto reason = refused_log_file(file)) {
    std::cerr << "[Tavro] Warning: not logging to " << file.string() << ": " << *reason
              << "; logging to standard error instead\n";
    sinks = {std::make_shared<spdlog::sinks::stderr_sink_mt>()};
  } else {
    auto file_sink = std::make_shared<CappedFileSink>(file, kLogFileMaxBytes);
    sinks = {std::make_shared<spdlog::sinks::stdout_sink_mt>(), file_sink};
    file_sinks = {file_sink};
  }
  auto& f = facility();
  std::lock_guard lock(f.mutex);
  f.sinks = std::move(sinks);
  f.file_sinks = std::move(file_sinks);
  for (auto& [target, logger] : f.loggers) logger = make_logger(target, f.sinks);
  for (auto& [target, logger] : f.file_loggers) logger = make_logger(target, f.file_sinks);
}

std::shared_ptr<spdlog::logger> log_target(const std::string& target) {
  auto& f = facility();
  std::lock_guard lock(f.mutex);
  auto& slot = f.loggers[target];
  if (!slot) slot = make_logger(target, f.sinks);
  return slot;
}

void error_line(const std::string& target, spdlog::level::level_enum level, std::string_view line) {
  std::string whole(line);
  whole += '\n';
  // One write of the whole line, so that lines of other threads never land inside it.
  for (std::string_view rest = whole; !rest.empty();) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  std::shared_ptr<spdlog::logger> file_logger;
  {
    auto& f = facility();
    std::lock_guard lock(f.mutex);
    auto& slot = f.file_loggers[target];
    if (!slot) slot = make_logger(target, f.file_sinks);
    file_logger = slot;
  }
  try {
    file_logger->log(level, "{}", line);
  } catch (...) {
  }
}

}  // namespace tavro::runtime