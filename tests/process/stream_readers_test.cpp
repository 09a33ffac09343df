/*
 * Checks how output is cut into lines, first on whole strings through split_lines, then on a live
 * child's pipe through LineReader.
 */
#include "platform/process/child.h"
#include "platform/process/stream_readers.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tavro::process;

namespace {

// Copies each view into a string, so the result does not depend on how long the views stay valid.
std::vector<std::string> split(std::string_view data, LineOptions options) {
  std::vector<std::string> lines;
  split_lines(data, options, [&](std::string_view l) { lines.emplace_back(l); });
  return lines;
}

}  // namespace

TEST(ProcessLines, SplitsByTheChosenRules) {
  using V = std::vector<std::string>;
  // The first option also ends lines at a lone carriage return; the second caps the line length, 0
  // meaning no cap. With a cap of 3, "abcdefgh" gives "abc" and the rest of that line is dropped.
  struct Case {
    std::string data;
    LineOptions options;
    V lines;
  } cases[] = {
      {"a\nb\n", {}, V{"a", "b"}},
      {"a\r\nb", {}, V{"a", "b"}},
      {"a\n\nb\n", {}, V{"a", "", "b"}},
      {"frame=1\rframe=2\rdone\n", {}, V{"frame=1\rframe=2\rdone"}},
      {"frame=1\rframe=2\rdone\n", {true, 0}, V{"frame=1", "frame=2", "done"}},
      {"a\r\nb\r\n", {true, 0}, V{"a", "b"}},
      {"abcdefgh\nxy\n", {false, 3}, V{"abc", "xy"}},
      {"", {}, V{}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.data, c.options), c.lines) << c.data;
}

TEST(ProcessLines, ReaderDeliversLinesFromAChildAsTheyArrive) {
  ChildCommand cmd("sh");
  // The second line is only written after the first was acknowledged through the stdin pipe.
  cmd.args({"-c", "printf 'first\\r'; read ack; printf 'second\\n'"}).stdin_stream(Stdio::piped()).stdout_stream(Stdio::piped());
  Child child = spawn(cmd);
  UniqueFd ack = child.take_stdin();
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> lines;
  // The callback runs while the test thread waits, so the mutex guards `lines`.
  LineReader reader(child.take_stdout(), LineOptions{true, 0}, [&](std::string_view line) {
    std::lock_guard lock(m);
    lines.emplace_back(line);
    cv.notify_all();
  });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return !lines.empty(); });  // arrives before the child goes on
    EXPECT_EQ(lines[0], "first");
  }
  // Ends the shell's `read ack`, which lets it print the second line.
  ASSERT_EQ(::write(ack.get(), "\n", 1), 1);
  reader.join();
  // Read without the lock, which is fine only after join().
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(child.wait().success());
}
