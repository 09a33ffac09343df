// The window transport's start: GTK, the shell core whose window, dialogs and opener are the
// window's own, the page's events delivered on the main thread, the setup hook, and the main loop
// until the window closes (the exit steps run first). Does not return: ends the process with
// status 0 (1 when there is no display).
#pragma once

#include "shell/transport_start.h"

namespace tavro::gtk {

int run_window_transport(const shell::TransportStart& start, int& argc, char**& argv);

}  // namespace tavro::gtk
