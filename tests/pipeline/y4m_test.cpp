/*
 * Checks the path of a Y4M video stream from VSPipe to FFmpeg at three levels. The header
 * functions parse one text line and render it in a short fixed form. Y4mSync searches incoming
 * chunks for a valid header, drops what comes before it, writes the short form and then switches
 * to passthrough. Y4mPumpThread does this between two real pipes and reports why it ended. The
 * pump tests run a writer, and where the output matters a reader, on threads of their own, because
 * a pipe holds little and either side can block.
 */
#include "core/pipeline/y4m_header.h"
#include "core/pipeline/y4m_pump.h"
#include "core/pipeline/y4m_sync.h"
#include "platform/process/unique_fd.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

using namespace tavro::pipeline;

TEST(PipelineY4mHeader, ParsesAndCompacts) {
  // An empty header means the line is refused: wrong case in the magic, a width that is no number,
  // or one beyond 32 bits. Missing parts get defaults instead, 25:1 for the rate and 420jpeg for
  // the format. Tags count only by their first letter, so XW=1 is not a width.
  struct Case {
    const char* line;
    std::optional<Y4mHeader> header;
  } cases[] = {
      {"YUV4MPEG2 W1920 H1080 F24000:1001 Ip A1:1 C420p10 XYSCSS=420P10", Y4mHeader{1920, 1080, 24000, 1001, "420p10"}},
      {"YUV4MPEG2 W64 H36 F30:1 It C444", Y4mHeader{64, 36, 30, 1, "444"}},
      {"YUV4MPEG2 W64 H36 F25 A1:1", Y4mHeader{64, 36, 25, 1, "420jpeg"}},  // rate unreadable before the colon
      {"YUV4MPEG2 W64 H36 F+30:+1\r", Y4mHeader{64, 36, 30, 1, "420jpeg"}},
      {"yuv4mpeg2 W64 H36", std::nullopt},
      {"YUV4MPEG2 Wx H36 F30:1", std::nullopt},
      {"YUV4MPEG2 W99999999999 H36", std::nullopt},
      {"YUV4MPEG2 XW=1 W64 H36", Y4mHeader{64, 36, 25, 1, "420jpeg"}},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(compact_y4m_header(c.line), c.header) << c.line;
  // The header has no field for interlacing or aspect, so Ip is written whatever the source line
  // said, and A and X tags disappear.
  EXPECT_EQ(render_y4m_header(Y4mHeader{1920, 1080, 24000, 1001, "420p10"}),
            "YUV4MPEG2 W1920 H1080 F24000:1001 Ip C420p10\n");
}

namespace {

// Feeds a stream to Y4mSync in chunks of `chunk` bytes, like the pump, and records what it does.
struct SyncRun {
  std::string written;
  std::vector<std::string> logs;
  Y4mSync::State state;

  SyncRun(const std::string& stream, std::size_t chunk = kPipeChunkBytes, bool writes_fail = false) {
    Y4mSync sync(
        [&](std::string_view b) {
          if (writes_fail) return false;
          written.append(b);
          return true;
        },
        [&](const std::string& line) { logs.push_back(line); });
    std::size_t at = 0;
    // The loop stops after the chunk that changes the state, with `at` already moved past it; that
    // chunk has been consumed by sync and must not be written again below.
    for (; at < stream.size() && sync.state() == Y4mSync::State::Syncing; at += chunk)
      sync.feed(std::string_view(stream).substr(at, chunk));
    // Only a stream that ran out while still searching is closed here; this is where the messages
    // about missing headers come from.
    if (sync.state() == Y4mSync::State::Syncing) sync.end_of_stream();
    state = sync.state();
    // Passthrough: the pump copies the rest unchanged.
    if (state == Y4mSync::State::Passthrough && at < stream.size()) written.append(stream.substr(at));
  }
};

}  // namespace

TEST(PipelineY4mSync, StripsPollutionBeforeTheHeader) {
  const std::string text(300, 'p');
  // Chunks of 7 bytes split the nine-byte magic. It starts at byte 300, the last byte of the chunk
  // 294 to 300, and runs through 301 to 307 into the next one, so it is found only if bytes are
  // kept between calls.
  SyncRun run(text + "YUV4MPEG2 W64 H36 F30:1 Ip C420jpeg\nFRAME\nabc", 7);
  EXPECT_EQ(run.state, Y4mSync::State::Passthrough);
  EXPECT_EQ(run.written, "YUV4MPEG2 W64 H36 F30:1 Ip C420jpeg\nFRAME\nabc");
  ASSERT_EQ(run.logs.size(), 1u);
  // The count covers all 300 bytes, while the quoted text stops at 200.
  EXPECT_EQ(run.logs[0], "[DEBUG] Stripped 300 bytes of non-Y4M stdout pollution: " + std::string(200, 'p'));
}

TEST(PipelineY4mSync, RewritesHeadersAndCompactsLongOnes) {
  // This line has 63 bytes and loses its A and X tags without a message; the 200-byte line below
  // is reported as well.
  SyncRun shortish("YUV4MPEG2 W1920 H1080 F24000:1001 Ip A1:1 C420p10 XYSCSS=420P10\nFRAME\n");
  EXPECT_EQ(shortish.written, "YUV4MPEG2 W1920 H1080 F24000:1001 Ip C420p10\nFRAME\n");
  EXPECT_TRUE(shortish.logs.empty());

  std::string long_line = "YUV4MPEG2 W64 H36 F30:1 It";
  while (long_line.size() < 200) long_line += " XPAD=0";
  // Padding in steps of 7 overshoots to 201, so the text is cut to exactly 200. The line feed
  // makes the reported 201, and the rewritten header is 35 characters plus its line feed, 36.
  long_line.resize(200);
  SyncRun compacted(long_line + "\nFRAME\n");
  EXPECT_EQ(compacted.written, "YUV4MPEG2 W64 H36 F30:1 Ip C420jpeg\nFRAME\n");
  ASSERT_EQ(compacted.logs.size(), 1u);
  EXPECT_EQ(compacted.logs[0], "[DEBUG] Compacted Y4M global header (201 → 36 bytes) for FFmpeg yuv4mpegpipe limit");
}

TEST(PipelineY4mSync, RejectsFalseSyncsAndKeepsSearching) {
  // An unreadable 150-byte header is dropped; a later real one is used.
  std::string bad = "YUV4MPEG2 Wxx H36";
  bad.resize(150, 'z');
  // W and H tags are present, so the line gets as far as the rewrite, which fails on Wxx. The
  // search then goes on behind it, and the second header gets the default format.
  SyncRun run(bad + "\nYUV4MPEG2 W8 H8 F1:1\nFRAME\n");
  EXPECT_EQ(run.written, "YUV4MPEG2 W8 H8 F1:1 Ip C420jpeg\nFRAME\n");
  EXPECT_EQ(run.logs.front(), "[DEBUG] Y4M header rewrite failed — dropping false sync");

  // Magic without a line feed within 8,192 bytes.
  SyncRun garbage("YUV4MPEG2 " + std::string(9000, 'g') + "\n");
  EXPECT_EQ(garbage.logs.front(),
            "[DEBUG] Ignored false Y4M sync (no newline within header line cap — likely binary garbage)");
  // Magic whose line has no size tags.
  SyncRun no_tags("YUV4MPEG2 nothing useful here at all\n");
  EXPECT_EQ(no_tags.logs.front(), "[DEBUG] Ignored false Y4M sync (header line missing W/H tags — binary garbage)");
  EXPECT_EQ(no_tags.state, Y4mSync::State::Finished);
}

TEST(PipelineY4mSync, ReportsEmptyAndHeaderlessStreams) {
  // Nothing is fed at all here; both messages come from end_of_stream.
  SyncRun empty("");
  EXPECT_EQ(empty.logs, (std::vector<std::string>{
                            "[DEBUG] VSPipe closed pipe before Y4M header",
                            "[DEBUG] VSPipe stdout was completely empty — the backend likely crashed before producing "
                            "any output"}));
  EXPECT_TRUE(empty.written.empty());

  // The count is of raw bytes, 11 + 1 + 5 = 17, although the invalid byte FF is shown as the
  // three-byte replacement character.
  SyncRun text("Traceback: \xff boom");
  ASSERT_EQ(text.logs.size(), 2u);
  EXPECT_EQ(text.logs[1],
            "[DEBUG] VSPipe stdout contained 17 bytes of non-Y4M data (no YUV4MPEG2 magic found): Traceback: \uFFFD boom");
}

TEST(PipelineY4mSync, ForwardsRawDataAfterTheSyncLimit) {
  // 40 MiB, which is 8 MiB more than the search allows, so the limit is passed before the stream
  // ends.
  const std::string raw(40u << 20, 'r');
  SyncRun run(raw);
  EXPECT_EQ(run.state, Y4mSync::State::Passthrough);
  // What was held back during the search is handed on, not dropped, so more than the limit
  // arrives.
  EXPECT_GT(run.written.size(), kY4mSyncLimitBytes);
  EXPECT_EQ(run.written, raw.substr(0, run.written.size()));
  EXPECT_EQ(run.logs, (std::vector<std::string>{"[DEBUG] No validated Y4M header in first 32 MiB — forwarding raw data "
                                                "(check vstrt/TRT stdout)"}));
}

TEST(PipelineY4mPump, MovesTheStreamBetweenPipesUnchangedAfterTheHeader) {
  using tavro::process::make_pipe;
  auto from_vspipe = make_pipe();
  auto to_ffmpeg = make_pipe();
  std::string frames;
  // Each frame has 6 + 3,456 bytes, together 1,038,600, far more than a default Linux pipe holds.
  // The fill byte runs through every value, line feed and zero included, so frame data that looks
  // like text must pass unchanged.
  for (int i = 0; i < 300; ++i) frames += "FRAME\n" + std::string(64 * 36 * 3 / 2, static_cast<char>(i));
  const std::string stream = "junk\nYUV4MPEG2 W64 H36 F30:1 Ip A1:1 C420jpeg\n" + frames;

  // The thread owns the write end, which closes when the thread is done; that is the end of file
  // the pump waits for.
  std::thread writer([fd = std::move(from_vspipe.write), &stream]() mutable {
    for (std::size_t at = 0; at < stream.size();) {
      // Pieces of 10,000 bytes do not line up with frames, and write may take fewer than asked, so
      // `at` moves by the answer.
      ssize_t n = ::write(fd.get(), stream.data() + at, std::min<std::size_t>(10000, stream.size() - at));
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
  });
  std::string received;
  std::thread reader([fd = std::move(to_ffmpeg.read), &received]() mutable {
    char buf[65536];
    for (ssize_t n; (n = ::read(fd.get(), buf, sizeof buf)) > 0;) received.append(buf, static_cast<std::size_t>(n));
  });
  std::vector<std::string> logs;
  Y4mPumpThread pump(std::move(from_vspipe.read), std::move(to_ffmpeg.write),
                     [&](const std::string& l) { logs.push_back(l); });
  writer.join();
  PumpResult r = pump.join();
  // Joined after the pump, because read answers 0 only once the pump has closed its write end.
  reader.join();
  EXPECT_TRUE(r.synced);
  EXPECT_EQ(r.end, PumpEnd::SourceEnded);
  EXPECT_EQ(received, "YUV4MPEG2 W64 H36 F30:1 Ip C420jpeg\n" + frames);
  // Counts what was written, so the 5 bytes of junk and the dropped aspect tag are not in it.
  EXPECT_EQ(r.bytes_forwarded, received.size());
  EXPECT_EQ(logs, (std::vector<std::string>{"[DEBUG] Stripped 5 bytes of non-Y4M stdout pollution: junk\n",
                                            "[tavro] Every frame is with the encoder; encoding the final output"}));
}

TEST(PipelineY4mPump, EndsWhenFfmpegStopsReading) {
  using tavro::process::make_pipe;
  auto from_vspipe = make_pipe();
  auto to_ffmpeg = make_pipe();
  // With no reader left, a write into this pipe fails with EPIPE.
  to_ffmpeg.read.reset();  // FFmpeg is gone
  std::thread writer([fd = std::move(from_vspipe.write)]() mutable {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    // Without the block, the first failed write would raise SIGPIPE and end the whole test
    // process.
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);  // this writer sees EPIPE, as VSPipe would
    std::string chunk = "YUV4MPEG2 W8 H8 F1:1\n" + std::string(1 << 16, 'x');
    while (::write(fd.get(), chunk.data(), chunk.size()) > 0) chunk.assign(1 << 16, 'y');
  });
  Y4mPumpThread pump(std::move(from_vspipe.read), std::move(to_ffmpeg.write), [](const std::string&) {});
  PumpResult r = pump.join();
  writer.join();  // the pump closed VSPipe's side: the writer's next write failed
  EXPECT_EQ(r.end, PumpEnd::SinkClosed);
}

// The pump waits on whichever side holds it up: here FFmpeg reads slowly through the first half of
// the stream and VSPipe writes slowly through the second, in pieces smaller and larger than a pipe.
TEST(PipelineY4mPump, MovesEveryByteWhicheverSideIsSlower) {
  using tavro::process::make_pipe;
  auto from_vspipe = make_pipe();
  auto to_ffmpeg = make_pipe();
  std::string frames;
  // 40 frames of 86,406 bytes and a 38-byte header make 3,456,278 bytes, so half is 1,728,139. The
  // header already has the short form, so the output must equal the input byte for byte.
  for (int i = 0; i < 40; ++i) frames += "FRAME\n" + std::string(320 * 180 * 3 / 2, static_cast<char>(i));
  const std::string header = "YUV4MPEG2 W320 H180 F30:1 Ip C420jpeg\n";
  const std::string stream = header + frames;
  const std::size_t half = stream.size() / 2;

  std::thread writer([fd = std::move(from_vspipe.write), &stream, half]() mutable {
    for (std::size_t at = 0; at < stream.size();) {
      const bool slow = at >= half;
      ssize_t n = ::write(fd.get(), stream.data() + at, std::min<std::size_t>(slow ? 3000 : 200000, stream.size() - at));
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
      if (slow) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::string received;
  std::thread reader([fd = std::move(to_ffmpeg.read), &received, half]() mutable {
    std::vector<char> buf(1 << 20);
    for (;;) {
      // Slow until half has arrived, while the writer turns slow once half is sent, so the pump
      // first waits for room and later for data.
      const bool slow = received.size() < half;
      ssize_t n = ::read(fd.get(), buf.data(), slow ? 5000 : buf.size());
      if (n <= 0) break;
      received.append(buf.data(), static_cast<std::size_t>(n));
      if (slow) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  Y4mPumpThread pump(std::move(from_vspipe.read), std::move(to_ffmpeg.write), [](const std::string&) {});
  writer.join();
  PumpResult r = pump.join();
  reader.join();
  EXPECT_EQ(r.end, PumpEnd::SourceEnded);
  EXPECT_EQ(r.bytes_forwarded, stream.size());
  // Compared as a plain condition, so that a failure prints two sizes instead of megabytes of
  // frame data.
  EXPECT_TRUE(received == stream) << "received " << received.size() << " of " << stream.size() << " bytes";
}

// A pump held up on either side (VSPipe silent, or FFmpeg not reading) ends when it is cancelled.
TEST(PipelineY4mPump, EndsWhenCancelledWhileEitherSideWaits) {
  using tavro::process::make_pipe;
  for (const bool sink_full : {false, true}) {
    SCOPED_TRACE(sink_full ? "FFmpeg not reading" : "VSPipe silent");
    auto from_vspipe = make_pipe();
    auto to_ffmpeg = make_pipe();
    std::string data = "YUV4MPEG2 W8 H8 F1:1\n";
    if (sink_full) data += std::string(8 << 20, 'x');  // more than both pipes hold
    // The thread only borrows the descriptor. The write end stays open in from_vspipe after the
    // header is sent, so in the silent case the pump finds neither data nor an end of file.
    std::thread writer([fd = from_vspipe.write.get(), &data] {
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);  // this writer sees EPIPE, as VSPipe would
      for (std::size_t at = 0; at < data.size();) {
        ssize_t n = ::write(fd, data.data() + at, data.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
    });
    Y4mPumpThread pump(std::move(from_vspipe.read), std::move(to_ffmpeg.write), [](const std::string&) {});
    // Still running after 200 ms shows that the pump is really waiting, so the end seen below is
    // the work of cancel.
    EXPECT_FALSE(pump.wait_for_end(std::chrono::milliseconds(200)));
    pump.cancel();
    EXPECT_TRUE(pump.wait_for_end(std::chrono::seconds(5)));
    EXPECT_EQ(pump.join().end, PumpEnd::Cancelled);
    writer.join();  // the pump closed VSPipe's side: a write still waiting failed
  }
}
