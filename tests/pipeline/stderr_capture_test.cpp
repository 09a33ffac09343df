/*
 * Checks how text from a child's stderr pipe is grouped into log events and kept in a short tail.
 * The tests play the child: they write into a pipe whose read end StderrCapture has taken over,
 * close the write end and wait for the end before they count events. Events collects what the sink
 * receives, while the shared StderrTail holds the bare lines. LineAssembler, which cuts bytes into
 * lines, is also driven directly, without a pipe.
 */
#include "core/pipeline/stderr_capture.h"
#include "platform/process/unique_fd.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <thread>

using namespace tavro::pipeline;
using tavro::process::make_pipe;

namespace {

// The sink keeps a pointer to this object, so declare it before the capture that calls it: locals
// are destroyed in reverse order and the capture then goes first.
struct Events {
  std::mutex m;
  std::vector<std::string> list;
  StderrCapture::LogFn sink() {
    return [this](const std::string& e) {
      std::lock_guard lock(m);
      list.push_back(e);
    };
  }
};

void write_all(int fd, const std::string& s) { ASSERT_EQ(::write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size())); }

}  // namespace

TEST(PipelineStderrCapture, BatchesByTenAndFlushesAtTheEnd) {
  auto pipe = make_pipe();
  auto tail = std::make_shared<StderrTail>();
  Events events;
  StderrCaptureOptions frozen;
  auto t0 = std::chrono::steady_clock::now();
  frozen.now = [t0] { return t0; };  // no interval ever passes: only the ten-line rule applies
  std::string text;
  // Under the ten-line rule 25 lines make batches of 10, 10 and 5; the last five go out only
  // because the stream ends.
  for (int i = 1; i <= 25; ++i) text += "line " + std::to_string(i) + "\n";
  {
    StderrCapture capture(std::move(pipe.read), "VSPipe", tail, events.sink(), frozen);
    write_all(pipe.write.get(), text);
    pipe.write.reset();
    ASSERT_TRUE(capture.wait_for_end(std::chrono::seconds(10)));
  }
  ASSERT_EQ(events.list.size(), 3u);
  EXPECT_EQ(events.list[0].substr(0, 24), "[VSPipe] line 1\n[VSPipe]");
  EXPECT_EQ(std::count(events.list[1].begin(), events.list[1].end(), '\n'), 9);
  EXPECT_EQ(events.list[2], "[VSPipe] line 21\n[VSPipe] line 22\n[VSPipe] line 23\n[VSPipe] line 24\n[VSPipe] line 25");
  EXPECT_EQ(tail->lines().size(), 25u);
}

TEST(PipelineStderrCapture, LineArrivingAfterTheIntervalFlushesThePendingOnes) {
  auto pipe = make_pipe();
  auto tail = std::make_shared<StderrTail>();
  Events events;
  // The clock is read once at the start and once per line: the third line comes 121 ms later.
  auto calls = std::make_shared<std::atomic<int>>(0);
  StderrCaptureOptions options;
  auto t0 = std::chrono::steady_clock::now();
  // fetch_add answers the value before the addition: 0 at the start, 1 for a and 2 for b give t0,
  // 3 for c gives t0 + 121 ms.
  options.now = [t0, calls] { return t0 + std::chrono::milliseconds(calls->fetch_add(1) >= 3 ? 121 : 0); };
  StderrCapture capture(std::move(pipe.read), "FFmpeg", tail, events.sink(), options);
  write_all(pipe.write.get(), "a\nb\nc\n");
  pipe.write.reset();
  ASSERT_TRUE(capture.wait_for_end(std::chrono::seconds(10)));
  ASSERT_EQ(events.list.size(), 1u);
  EXPECT_EQ(events.list[0], "[FFmpeg] a\n[FFmpeg] b\n[FFmpeg] c");
}

// A child that writes its last lines and then waits (or ends while a grandchild keeps the pipe
// open): its lines reach the interface without another line or the end of the stream.
TEST(PipelineStderrCapture, QuietStreamSendsItsPendingLines) {
  auto pipe = make_pipe();
  auto tail = std::make_shared<StderrTail>();
  Events events;
  StderrCapture capture(std::move(pipe.read), "VSPipe", tail, events.sink());
  write_all(pipe.write.get(), "{\"frame\":39}\n{\"frame\":40}\n");
  std::string seen;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5); std::chrono::steady_clock::now() < deadline;) {
    {
      std::lock_guard lock(events.m);
      seen.clear();
      for (const auto& e : events.list) seen += e + "\n";
    }
    if (seen.find("{\"frame\":40}") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(seen, "[VSPipe] {\"frame\":39}\n[VSPipe] {\"frame\":40}\n");
  // Later lines still come in order.
  write_all(pipe.write.get(), "done\n");
  pipe.write.reset();
  ASSERT_TRUE(capture.wait_for_end(std::chrono::seconds(10)));
  // Capture is still alive here, so the list needs its lock; declared after capture, the lock is
  // released before capture is destroyed.
  std::lock_guard lock(events.m);
  EXPECT_EQ(events.list.back(), "[VSPipe] done");
}

TEST(PipelineStderrCapture, TailKeepsFiftySkipsInvalidTextAndJoinsWithBars) {
  auto pipe = make_pipe();
  auto tail = std::make_shared<StderrTail>();
  Events events;
  std::string text;
  for (int i = 1; i <= 60; ++i) text += (i == 59 ? std::string("bad \xC3\x28") : "l" + std::to_string(i)) + "\r\n";
  {
    StderrCapture capture(std::move(pipe.read), "VSPipe", tail, events.sink());
    write_all(pipe.write.get(), text);
    pipe.write.reset();
    ASSERT_TRUE(capture.wait_for_end(std::chrono::seconds(10)));
  }
  auto lines = tail->lines();
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_EQ(lines.front(), "l10");
  EXPECT_EQ(lines[48], "l58");
  EXPECT_EQ(lines.back(), "l60");
  std::string all;
  for (auto& e : events.list) all += e + "\n";
  EXPECT_EQ(all.find("bad"), std::string::npos);
  EXPECT_EQ(tail->joined().substr(0, 11), "l10 | l11 |");
  tail->mutex().poison();
  EXPECT_EQ(tail->joined(), "");
}

TEST(PipelineStderrCapture, CarriageReturnSplittingAndLineCap) {
  std::vector<std::string> lines;
  LineAssembler ffmpeg(true, 8, [&](std::string l) { lines.push_back(std::move(l)); });
  // With carriage returns as line ends, "\r\n" still ends one line and adds no empty one. The cap
  // counts bytes: a plus three two-byte characters is 7, and a fourth would reach 9, so the line
  // is cut at 7 instead of inside a character.
  ffmpeg.feed("frame=1\rframe=2\rframe=3\r\nabcdefghijk\na\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\n");
  ffmpeg.finish();
  EXPECT_EQ(lines, (std::vector<std::string>{"frame=1", "frame=2", "frame=3", "abcdefgh",
                                             "a\xC3\xA9\xC3\xA9\xC3\xA9"}));
  lines.clear();
  LineAssembler vspipe(false, 0, [&](std::string l) { lines.push_back(std::move(l)); });
  // Without splitting, inner carriage returns stay and only the one before the line feed goes. A
  // cap of 0 means no cap, and finish hands over "last" although no line feed followed.
  vspipe.feed("50%\r60%\rdone\r\nlast");
  vspipe.finish();
  EXPECT_EQ(lines, (std::vector<std::string>{"50%\r60%\rdone", "last"}));
}
