// A line written whole to a stream that another thread logs to at the same time: no log text lands
// inside it, as the ready line's reader would then take the log text for part of the address.
#include "base/runtime/whole_line.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

TEST(WholeLine, NoOtherThreadsTextLandsInsideTheLine) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::FILE* stream = ::fdopen(fds[1], "w");
  ASSERT_NE(stream, nullptr);
  std::setvbuf(stream, nullptr, _IOFBF, BUFSIZ);  // as the standard output is to a pipe

  std::string received;
  std::thread reader([&] {
    char buffer[65536];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(n));
  });
  // The log's console sink: one write of a whole message, then a flush, from another thread.
  std::atomic<bool> done{false};
  std::thread logger([&] {
    const std::string message = "[log] noise\n";
    while (!done) {
      std::fwrite(message.data(), 1, message.size(), stream);
      std::fflush(stream);
    }
  });
  const std::string line = "READY http://127.0.0.1:1234/App.html?token=0123456789abcdef";
  constexpr int kLines = 20000;
  for (int i = 0; i < kLines; ++i) tavro::runtime::write_whole_line(stream, line);
  done = true;
  logger.join();
  std::fclose(stream);
  reader.join();
  ::close(fds[0]);

  int found = 0;
  for (std::size_t at = received.find("READY"); at != std::string::npos; at = received.find("READY", at + 1)) {
    ASSERT_EQ(received.compare(at, line.size() + 1, line + "\n"), 0) << received.substr(at, line.size() + 40);
    ++found;
  }
  EXPECT_EQ(found, kLines);
}

}  // namespace
