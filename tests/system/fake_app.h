// An application handle for tests: recorded dialogs answered from a script, a recording opener,
// and direct calls of registered commands.
#pragma once

#include "support/fresh_services.h"
#include "config/app_config.h"
#include "base/runtime/event_bus.h"
#include "commands/surface/app_handle.h"
#include "commands/surface/command_table.h"

#include <deque>
#include <future>
#include <mutex>
#include <utility>
#include <vector>

namespace tavro::test {

// Window operations without state: is_maximized() stays false even after maximize(), and exists()
// is true for any argument.
class NoWindows final : public shell::WindowOps {
 public:
  std::optional<std::string> close(const std::string&) override { return std::nullopt; }
  std::optional<std::string> minimize(const std::string&) override { return std::nullopt; }
  std::optional<std::string> maximize(const std::string&) override { return std::nullopt; }
  std::optional<std::string> unmaximize(const std::string&) override { return std::nullopt; }
  bool is_maximized(const std::string&) override { return false; }
  std::optional<std::string> start_dragging(const std::string&) override { return std::nullopt; }
  bool exists(const std::string&) override { return true; }
};

class ScriptedPicks final : public shell::Dialogs {
 public:
  // The next dialogs answer these paths in turn; nothing cancels.
  void script(std::vector<std::optional<std::filesystem::path>> answers) {
    std::lock_guard lock(mutex_);
    answers_.assign(answers.begin(), answers.end());
  }
  // Records the options before answering, so a dialog with no scripted answer is recorded too.
  // With a script of {a, nullopt} the calls answer a, then none, then none again because the queue
  // is empty.
  std::optional<std::filesystem::path> pick(const shell::FileDialogOptions& options) override {
    std::lock_guard lock(mutex_);
    shown.push_back(options);
    if (answers_.empty()) return std::nullopt;
    auto a = answers_.front();
    answers_.pop_front();
    return a;
  }
  void message(const std::string&, const std::string&) override {}
  bool confirm(const std::string&, const std::string&) override { return true; }
  // Filled under mutex_ but read directly, so look at it once no pick can still be running.
  std::vector<shell::FileDialogOptions> shown;

 private:
  std::mutex mutex_;
  std::deque<std::optional<std::filesystem::path>> answers_;
};

class RecordingOpener final : public shell::Opener {
 public:
  // Records the target even when `failure` is set; a test sets that beforehand to have the opener
  // report an error.
  std::optional<std::string> open(const std::string& target) override {
    opened.push_back(target);
    return failure;
  }
  std::vector<std::string> opened;
  std::optional<std::string> failure;
};

struct Outcome {
  bool ok = false;
  nlohmann::json value;
  std::string text;  // the answer as the page receives it, members in their written order
};

// Turns the answer of one call into a future. Both outcome() and deliver() work once per object: a
// promise hands out one future and takes one value, and throws on a second.
class CapturingResolver final : public shell::Resolver {
 public:
  std::future<Outcome> outcome() { return promise_.get_future(); }

 protected:
  void deliver(bool ok, shell::Json value) override {
    // Serialized before the value is moved into the outcome.
    std::string text = value.dump();
    promise_.set_value({ok, std::move(value), std::move(text)});
  }

 private:
  std::promise<Outcome> promise_;
};

struct FakeApp {
  config::AppConfig config;
  EventBus events;
  NoWindows windows;
  ScriptedPicks dialogs;
  RecordingOpener opener;
  shell::PathGrants grants;
  ::tavro::testing::FreshServices fresh;
  // Declared last because it is built from the members above, which are initialized in declaration
  // order.
  shell::AppHandle app{config, events, windows, dialogs, opener, grants, fresh.services};

  // Runs the registered command on this thread, whatever its mode, and answers its outcome.
  Outcome call(const shell::CommandTable& table, const std::string& name,
               nlohmann::json payload = nlohmann::json::object()) {
    const shell::CommandEntry* entry = table.find(name);
    // An unknown name gives a failed outcome with an empty `text`, without any handler running.
    if (!entry) return {false, "no such command: " + name};
    auto resolver = std::make_shared<CapturingResolver>();
    auto answer = resolver->outcome();
    shell::CommandCall call{name, std::move(payload), std::nullopt, std::nullopt, resolver};
    entry->handler(call, app);
    // Blocks without a time limit until the resolver is answered, so the handler must deliver, on
    // this thread or another.
    return answer.get();
  }
};

}  // namespace tavro::test
