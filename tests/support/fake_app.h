// The application as command tests meet it: fresh services, the test transport's recording window
// and opener, file dialogs answered from a script, every emitted event recorded, and direct calls
// of registered commands. Suites add their own folders and tables around it.
#pragma once

#include "support/fresh_services.h"
#include "support/recording_resolver.h"
#include "base/runtime/event_bus.h"
#include "commands/surface/app_handle.h"
#include "commands/surface/command_table.h"
#include "config/app_config.h"
#include "shell/http/test_services.h"

#include <gtest/gtest.h>
#include "base/json/json_types.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavro::testing {

// File dialogs answered in turn from a script (nothing left: the user cancels); every dialog shown
// is kept with its options. Confirmations answer yes.
class ScriptedPicks final : public surface::Dialogs {
 public:
  void script(std::vector<std::optional<std::filesystem::path>> answers) {
    std::lock_guard lock(mutex_);
    answers_.assign(answers.begin(), answers.end());
  }
  std::optional<std::filesystem::path> pick(const surface::FileDialogOptions& options) override {
    std::lock_guard lock(mutex_);
    shown.push_back(options);
    if (answers_.empty()) return std::nullopt;
    auto a = answers_.front();
    answers_.pop_front();
    return a;
  }
  void message(const std::string&, const std::string&) override {}
  bool confirm(const std::string&, const std::string&) override { return true; }
  std::vector<surface::FileDialogOptions> shown;

 private:
  std::mutex mutex_;
  std::deque<std::optional<std::filesystem::path>> answers_;
};

// A command's answer as the page receives it.
struct Outcome {
  bool ok = false;
  nlohmann::json value;
  std::string text;  // the answer's JSON, members in their written order
  // The rejection text ("" when resolved).
  std::string error() const { return ok || !value.is_string() ? std::string() : value.get<std::string>(); }
};

// A resolver whose answer a test waits for on another thread.
class CapturingResolver final : public surface::Resolver {
 public:
  std::future<Outcome> outcome() { return promise_.get_future(); }

 protected:
  void deliver(bool ok, surface::Json value) override {
    std::string text = value.dump();
    promise_.set_value({ok, std::move(value), std::move(text)});
  }

 private:
  std::promise<Outcome> promise_;
};

class FakeApp {
  // Before the services: their threads may emit until the runtime stops.
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> emitted_;

 public:
  FakeApp() {
    events.set_sink([this](const std::string& name, const nlohmann::ordered_json& payload) {
      std::lock_guard lock(mutex_);
      emitted_.emplace_back(name, payload.is_string() ? payload.get<std::string>() : payload.dump());
    });
  }

  // Runs the registered command on this thread, as the page's call from the main window, and
  // answers its outcome. A body that answers from a thread of its own has `deadline` to do so.
  Outcome call(const surface::CommandTable& table, const std::string& name,
               nlohmann::json payload = nlohmann::json::object(),
               std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
    const surface::CommandEntry* entry = table.find(name);
    if (!entry) {
      ADD_FAILURE() << "not registered: " << name;
      return {false, "not registered: " + name, {}};
    }
    std::shared_ptr<RecordingResolver> resolver;
    surface::CommandCall c = make_call(name, surface::Json::parse(payload.dump()), &resolver);
    entry->handler(c, handle);
    auto answer = resolver->wait(deadline);
    if (!answer) {
      ADD_FAILURE() << name << " left the call unanswered";
      return {};
    }
    return {answer->ok, nlohmann::json::parse(answer->value.dump()), answer->value.dump()};
  }

  // Payloads (texts, other payloads as JSON) of the events emitted under this name, in order. A
  // test that installs its own sink on `events` records them itself.
  std::vector<std::string> texts(const std::string& event) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [name, text] : emitted_)
      if (name == event) out.push_back(text);
    return out;
  }
  std::vector<std::string> log_lines() { return texts("ffmpeg-log"); }
  bool logged(const std::string& line) {
    for (const auto& l : log_lines())
      if (l == line) return true;
    return false;
  }
  bool logged_containing(const std::string& part) {
    for (const auto& l : log_lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  config::AppConfig config = config::build_app_config();
  runtime::EventBus events;
  http::RecordingWindows windows;
  ScriptedPicks dialogs;
  http::RecordingOpener opener;
  files::FileAccess grants;
  FreshServices fresh;
  surface::AppHandle handle{{events, grants, fresh.services.partial_outputs, fresh.services.probe_answers}, config, windows, dialogs, opener, fresh.services};
};

}  // namespace tavro::testing
