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

inline constexpr const char* kWindowModuleFile = "libtavro_window.so";
inline constexpr const char* kWindowEntrySymbol = "tavro_run_window";

// Loads the module from the executable's folder; null with `error` set when it cannot.
WindowEntry load_window_module(std::string& error);

}  // namespace tavro::app
