// What the desktop shell offers the rest of the program, behind interfaces so that each
// transport (the window, the loopback test transport) provides its own.
#pragma once

#include "base/json/json_types.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavro::surface {

// Operations on a window, addressed by label. Each answers an error text on failure.
class WindowOps {
 public:
  virtual ~WindowOps() = default;
  virtual std::optional<std::string> close(const std::string& label) = 0;
  virtual std::optional<std::string> minimize(const std::string& label) = 0;
  virtual std::optional<std::string> maximize(const std::string& label) = 0;
  virtual std::optional<std::string> unmaximize(const std::string& label) = 0;
  virtual bool is_maximized(const std::string& label) = 0;
  virtual std::optional<std::string> start_dragging(const std::string& label) = 0;
  virtual bool exists(const std::string& label) = 0;
  // Shows the window and brings it forward, without waiting for it; a transport without windows
  // answers that it has none.
  virtual std::optional<std::string> present(const std::string& label) { return "window not found: " + label; }
};

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FileDialogOptions {
  std::string title;
  std::vector<DialogFilter> filters;
  std::optional<std::filesystem::path> default_path;
  bool directory = false;
  bool save = false;
};

// Native dialogs. Each blocks its caller until the user answers; never call from the window's own thread.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The chosen path, or nothing when the user cancels.
  virtual std::optional<std::filesystem::path> pick(const FileDialogOptions& options) = 0;
  virtual void message(const std::string& title, const std::string& text) = 0;
  virtual bool confirm(const std::string& title, const std::string& text) = 0;
};

// Opens addresses and paths with the system's default handler, never through a shell.
class Opener {
 public:
  virtual ~Opener() = default;
  virtual std::optional<std::string> open(const std::string& url_or_path) = 0;
};

}  // namespace tavro::surface
