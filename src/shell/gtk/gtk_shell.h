// The product window: a GTK window with a WebKitGTK web view showing the embedded pages from
// tavro://localhost/, the page-side shell script injected at document start, command calls
// through a script message handler with reply, events delivered in emission order, and local
// files served on asset://localhost/ inside the asset scope.
#pragma once

#include "config/embedded_assets.h"
#include "shell/shell_core.h"
#include "commands/surface/shell_services.h"

#include <functional>
#include <memory>

namespace tavro::gtk {

class GtkShell {
 public:
  struct Hooks {
    // The window asks to close (close button, close_window, SIGINT/SIGTERM): the exit path. Runs once.
    std::function<void()> on_exit_requested;
  };

  // Call after gtk_init. Creates the main window (hidden until show()).
  GtkShell(shell::ShellCore& core, const config::EmbeddedAssetTable& assets, Hooks hooks);
  ~GtkShell();

  surface::WindowOps& windows();
  surface::Dialogs& dialogs();
  surface::Opener& opener();

  // Sends an event to the page; callable from any thread, delivered in order on the main thread.
  void deliver_event(const std::string& name, const nlohmann::ordered_json& payload);
  // Starts loading the start page and shows the window. The page's messages are taken only once
  // run() runs the main loop, so the set-up that follows is done before the first command.
  void start();
  // Runs the main loop until exit.
  void run();
  void quit();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Runs `fn` on the GTK main thread and waits for it (runs it directly when already there).
void run_on_main_thread(std::function<void()> fn);

}  // namespace tavro::gtk
