#include "base/runtime/log_facility.h"

#include <spdlog/details/file_helper.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <map>
#include <mutex>

namespace tavro {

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

}  // namespace

void install_log_facility(const std::filesystem::path& logs_folder) {
  std::error_code ec;
  std::filesystem::create_directories(logs_folder, ec);
  auto file_sink = std::make_shared<CappedFileSink>(logs_folder / "tavro.log", kLogFileMaxBytes);
  auto out_sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  auto& f = facility();
  std::lock_guard lock(f.mutex);
  f.sinks = {out_sink, file_sink};
  for (auto& [target, logger] : f.loggers) logger = make_logger(target, f.sinks);
}

std::shared_ptr<spdlog::logger> log_target(const std::string& target) {
  auto& f = facility();
  std::lock_guard lock(f.mutex);
  auto& slot = f.loggers[target];
  if (!slot) slot = make_logger(target, f.sinks);
  return slot;
}

}  // namespace tavro
