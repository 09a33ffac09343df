// The loopback test transport's start: its shell core with the recording window, dialogs and
// opener, the server on 127.0.0.1 with the run's token, the ready line on standard output, and the
// exit path on SIGINT, SIGTERM or the close_window command. Does not return: ends the process
// with status 0 once the exit steps ran (1 when the server cannot listen).
#pragma once

#include "shell/transport_start.h"

#include <string>

namespace tavro::http {

// The caller blocks SIGINT and SIGTERM in every thread before any thread starts; this transport
// waits for them on a thread of its own.
int run_http_transport(const shell::TransportStart& start, unsigned short port, const std::string& token);

}  // namespace tavro::http
