// Window, dialog and opener services of the loopback test transport: the "main" window is
// virtual and records what was asked of it, dialogs answer from a script set by the test, and
// links are recorded instead of opened.
#pragma once

#include "commands/surface/shell_services.h"

#include "base/json/json_types.h"

#include <deque>
#include <functional>
#include <mutex>

namespace tavro::http {

class RecordingWindows final : public surface::WindowOps {
 public:
  // Called when the page closes the main window: the application's exit path.
  void on_close(std::function<void()> handler) { on_close_ = std::move(handler); }
  std::optional<std::string> close(const std::string& label) override;
  std::optional<std::string> minimize(const std::string& label) override { return record("minimize", label); }
  std::optional<std::string> maximize(const std::string& label) override;
  std::optional<std::string> unmaximize(const std::string& label) override;
  bool is_maximized(const std::string& label) override;
  std::optional<std::string> start_dragging(const std::string& label) override { return record("start_dragging", label); }
  bool exists(const std::string& label) override { return label == "main"; }
  nlohmann::json operations() const;

 private:
  std::optional<std::string> record(const std::string& op, const std::string& label);
  mutable std::mutex mutex_;
  nlohmann::json ops_ = nlohmann::json::array();
  bool maximized_ = false;
  std::function<void()> on_close_;
};

class ScriptedDialogs final : public surface::Dialogs {
 public:
  // Answers for the next dialogs, in order: a path text picks it, null cancels, true/false
  // answers a confirmation.
  void script(const nlohmann::json& answers);
  std::optional<std::filesystem::path> pick(const surface::FileDialogOptions& options) override;
  void message(const std::string& title, const std::string& text) override;
  bool confirm(const std::string& title, const std::string& text) override;
  nlohmann::json shown() const;
  // How many scripted answers no dialog has taken yet.
  std::size_t pending() const;

 private:
  nlohmann::json next();
  mutable std::mutex mutex_;
  std::deque<nlohmann::json> answers_;
  nlohmann::json shown_ = nlohmann::json::array();
};

class RecordingOpener final : public surface::Opener {
 public:
  std::optional<std::string> open(const std::string& target) override;
  nlohmann::json opened() const;
  // From now on every open is recorded and then fails with `cause` (as on a machine without a
  // browser), or succeeds again when `cause` is empty.
  void refuse(std::optional<std::string> cause);

 private:
  mutable std::mutex mutex_;
  nlohmann::json opened_ = nlohmann::json::array();
  std::optional<std::string> refusal_;
};

}  // namespace tavro::http
