/*
 * Stands in for the desktop with services that log each request under a mutex and answer from
 * stored state. Window operations succeed only for "main", dialogs take their answers from a
 * queue, and the opener returns a preset refusal or success. The logs are handed out as copies, so
 * a reader can use them while calls continue.
 */
#include "shell/http/test_services.h"

namespace tavro::http {

// An empty result means success, and callers change state only then. The lock ends with this call,
// so close() runs its handler without holding it.
std::optional<std::string> RecordingWindows::record(const std::string& op, const std::string& label) {
  std::lock_guard lock(mutex_);
  if (label != "main") return "window not found: " + label;
  ops_.push_back({{"op", op}, {"label", label}});
  return std::nullopt;
}

std::optional<std::string> RecordingWindows::close(const std::string& label) {
  auto err = record("close", label);
  if (!err && on_close_) on_close_();
  return err;
}

std::optional<std::string> RecordingWindows::maximize(const std::string& label) {
  auto err = record("maximize", label);
  if (!err) maximized_ = true;
  return err;
}

std::optional<std::string> RecordingWindows::unmaximize(const std::string& label) {
  auto err = record("unmaximize", label);
  if (!err) maximized_ = false;
  return err;
}

bool RecordingWindows::is_maximized(const std::string&) {
  std::lock_guard lock(mutex_);
  return maximized_;
}

nlohmann::json RecordingWindows::operations() const {
  std::lock_guard lock(mutex_);
  return ops_;
}

void ScriptedDialogs::script(const nlohmann::json& answers) {
  std::lock_guard lock(mutex_);
  // A new script replaces leftover answers, and anything but an array just empties the queue.
  answers_.clear();
  if (answers.is_array())
    for (const auto& a : answers) answers_.push_back(a);
}

// The caller must hold mutex_, which is not recursive. An exhausted script yields null.
nlohmann::json ScriptedDialogs::next() {
  if (answers_.empty()) return nullptr;
  auto a = answers_.front();
  answers_.pop_front();
  return a;
}

std::optional<std::filesystem::path> ScriptedDialogs::pick(const surface::FileDialogOptions& options) {
  std::lock_guard lock(mutex_);
  shown_.push_back({{"kind", options.directory ? "folder" : (options.save ? "save" : "file")}, {"title", options.title}});
  auto a = next();
  // Any answer other than text cancels, and it is used up all the same.
  if (!a.is_string()) return std::nullopt;
  return std::filesystem::path(a.get<std::string>());
}

void ScriptedDialogs::message(const std::string& title, const std::string& text) {
  std::lock_guard lock(mutex_);
  shown_.push_back({{"kind", "message"}, {"title", title}, {"text", text}});
}

bool ScriptedDialogs::confirm(const std::string& title, const std::string& text) {
  std::lock_guard lock(mutex_);
  shown_.push_back({{"kind", "confirm"}, {"title", title}, {"text", text}});
  auto a = next();
  // Only a scripted false declines; null, text or an empty queue confirms. With the script
  // ["/tmp/a", false], a pick gets the path, the next confirm false and a further one true.
  return a.is_boolean() ? a.get<bool>() : true;
}

nlohmann::json ScriptedDialogs::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

std::size_t ScriptedDialogs::pending() const {
  std::lock_guard lock(mutex_);
  return answers_.size();
}

std::optional<std::string> RecordingOpener::open(const std::string& target) {
  std::lock_guard lock(mutex_);
  opened_.push_back(target);
  return refusal_;
}

void RecordingOpener::refuse(std::optional<std::string> cause) {
  std::lock_guard lock(mutex_);
  refusal_ = std::move(cause);
}

nlohmann::json RecordingOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace tavro::http
