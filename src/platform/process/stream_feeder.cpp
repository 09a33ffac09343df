/*
 * Moves the descriptor and the text into a thread that writes until all is sent or a write fails,
 * then closes the stream.
 */
#include "platform/process/stream_feeder.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace tavro::process {

StreamFeeder::StreamFeeder(UniqueFd fd, std::string text)
    : thread_([fd = std::move(fd), text = std::move(text)]() mutable {
        sigset_t pipe_set;
        sigemptyset(&pipe_set);
        sigaddset(&pipe_set, SIGPIPE);
        // The mask applies to this thread alone; with SIGPIPE blocked, writing to a closed pipe
        // returns EPIPE and the loop ends.
        pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
        std::size_t sent = 0;
        while (sent < text.size()) {
          const ssize_t n = ::write(fd.get(), text.data() + sent, text.size() - sent);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;
          sent += static_cast<std::size_t>(n);
        }
        // Closing gives the child its end-of-input, also after a failed write.
        fd.reset();
      }) {}

StreamFeeder::~StreamFeeder() { join(); }

void StreamFeeder::join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace tavro::process
