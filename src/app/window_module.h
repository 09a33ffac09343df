// The window transport lives in a module of its own (GTK, WebKitGTK and the window code), loaded
// only when the window starts; the command line and the test transport never load the toolkit.
#pragma once

#include "shell/transport_start.h"

#include <string>

namespace tavro::app {

struct WindowRun {
  const shell::TransportStart& start;
  int& argc;
  char**& argv;
};

// The module's entry: runs the window until the application exits; answers an exit status when
// the window could not start.
using WindowEntry = int (*)(WindowRun* run);

// A message on its own, before any window (a start that finds the profile's window running).
struct NoticeRun {
  std::string title;
  std::string primary;
  std::string secondary;
  int& argc;
  char**& argv;
};

// The module's other entry: shows the message and returns once it is closed; 1 without a display.
using NoticeEntry = int (*)(NoticeRun* run);

inline constexpr const char* kWindowModuleFile = "libtavro_window.so";
inline constexpr const char* kWindowEntrySymbol = "tavro_run_window";
inline constexpr const char* kNoticeEntrySymbol = "tavro_show_notice";

// Loads the module from the executable's folder; null with `error` set when it cannot.
WindowEntry load_window_module(std::string& error);
NoticeEntry load_notice_entry(std::string& error);

}  // namespace tavro::app
