// The crash log "crash.log" in the logs folder: a panic replaces the whole file with its entry;
// a failed application build appends one line. Writing it never fails start-up.
#pragma once

#include <string>

namespace tavro::app {

// "%Y-%m-%d %H:%M:%S" in local time.
std::string crash_timestamp();

// "[ts] PANIC: <report>\nBacktrace:\n<trace>\n\n" written as the whole file and to standard error.
void write_crash_log(const std::string& report);

// "[ts] FATAL: <sentence>: <error>\n" appended to the file; standard error gets one more line feed.
void write_build_failure(const std::string& error);

// Installs the handlers: uncaught exceptions and fatal signals write the panic entry. The
// process then ends with status 101.
void install_crash_handler();

}  // namespace tavro::app
