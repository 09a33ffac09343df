/*
 * Checks the preview path from raw MJPEG bytes to what a receiver takes. The cutter turns a byte
 * stream into whole pictures, the packet functions wrap a picture or an announcement for sending,
 * and the channel holds messages for its subscribers within a count and a byte bound. The tests
 * share small builders for pictures and readable message lists, and need neither a socket nor a
 * running service.
 */
#include "core/preview/mjpeg_frame_cutter.h"
#include "core/preview/preview_channel.h"
#include "core/preview/preview_packet.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tavro::preview {
namespace {

TEST(PreviewPacket, LayoutIsLengthIdFrameNumberThenPicture) {
  std::string jpeg(200, '\x42');
  std::string p = encode_preview_frame_packet("job-1", 0x0102030405060708ull, jpeg);
  // 2 bytes of id length, 5 of "job-1", 8 of frame number and 200 of picture make 215. Both
  // numbers are written with the highest byte first.
  ASSERT_EQ(p.size(), 215u);
  // The length is passed explicitly because the expected bytes start with a zero, which would
  // otherwise end the literal at once.
  EXPECT_EQ(p.substr(0, 7), std::string("\x00\x05job-1", 7));
  EXPECT_EQ(p.substr(7, 8), std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
  EXPECT_EQ(p.substr(15), jpeg);
}

TEST(PreviewPacket, StreamIdOfSixtyFourKibibytesIsRefused) {
  // 65535 is the largest length two bytes can hold, hence FF FF. The 11 further bytes are 2 for
  // the length, 8 for the frame number and 1 for the picture.
  std::string longest(65535, 'a');
  std::string p = encode_preview_frame_packet(longest, 1, "x");
  EXPECT_EQ(static_cast<unsigned char>(p[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(p[1]), 0xFF);
  EXPECT_EQ(p.size(), 65535u + 11u);
  try {
    encode_preview_frame_packet(std::string(65536, 'a'), 1, "x");
    FAIL() << "expected a refusal";
  } catch (const std::length_error& e) {
    EXPECT_STREQ(e.what(), "Stream ID too long for binary packet");
  }
}

TEST(PreviewPacket, TextMessagesHaveStreamIdThenType) {
  // The texts are compared as a whole, so the order of the keys counts, and a quote in the id must
  // be escaped.
  EXPECT_EQ(preview_stream_started_text("job-7"), R"({"streamId":"job-7","type":"stream-started"})");
  EXPECT_EQ(preview_stream_ended_text("a\"b"), R"({"streamId":"a\"b","type":"stream-ended"})");
}

// A picture of `size` bytes: FF D8, filler without markers, FF D9.
std::string picture(std::size_t size, char fill = 'p') {
  // size includes the four marker bytes and must be at least 4, or the unsigned subtraction wraps
  // round.
  return std::string("\xFF\xD8", 2) + std::string(size - 4, fill) + std::string("\xFF\xD9", 2);
}

struct CutCase {
  const char* name;
  std::string stream;
  std::vector<std::size_t> sizes;  // sizes of the pictures handed on
};

TEST(PreviewFrameCutter, CutsByMarkerPairs) {
  // The lone FF followed by 00 is no marker, so it must not start a picture.
  std::string junk("garbage\xFF\x00 more", 14);
  // The first end marker closes the picture at 2 + 120 + 2 = 124 bytes; the 50 bytes and second
  // end marker after it belong to no picture.
  std::string inner = std::string("\xFF\xD8", 2) + std::string(120, 'a') + std::string("\xFF\xD9", 2) + std::string(50, 'b') +
                      std::string("\xFF\xD9", 2);
  // The second start marker is kept as data, which gives 2 + 60 + 2 + 60 + 2 = 126 bytes.
  std::string nested = std::string("\xFF\xD8", 2) + std::string(60, 'a') + std::string("\xFF\xD8", 2) +
                       std::string(60, 'a') + std::string("\xFF\xD9", 2);
  const CutCase cases[] = {
      {"exactly 100 bytes is dropped", picture(100), {}},
      {"101 bytes is handed on", picture(101), {101}},
      {"bytes before, between and after pictures are ignored", junk + picture(150) + junk + picture(200) + junk,
       {150, 200}},
      {"an end marker inside the data cuts the picture there", inner, {124}},
      {"a start marker inside a picture starts nothing", nested, {126}},
      {"a picture the output ends inside is dropped", picture(300) + picture(300).substr(0, 200), {300}},
  };
  for (const auto& c : cases) {
    // The same stream is fed whole, byte by byte and in sevens. Single bytes split every marker
    // across two reads, so the cutter has to remember a pending FF between calls.
    for (std::size_t chunk : {c.stream.size(), std::size_t{1}, std::size_t{7}}) {
      std::vector<std::size_t> got;
      MjpegFrameCutter cutter([&](std::string_view jpeg) {
        got.push_back(jpeg.size());
        EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
        EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
      });
      for (std::size_t at = 0; at < c.stream.size(); at += chunk) cutter.feed(c.stream.substr(at, chunk));
      EXPECT_EQ(got, c.sizes) << c.name << " (reads of " << chunk << " bytes)";
    }
  }
}

TEST(PreviewFrameCutter, PictureOverTheBoundIsDroppedAndTheNextOneTaken) {
  std::vector<std::size_t> got;
  MjpegFrameCutter cutter([&](std::string_view jpeg) { got.push_back(jpeg.size()); }, 1000);
  // Both pictures arrive in one read. The first exceeds the bound of 1000 and is counted as
  // oversized, and the cutter must find the next start marker after it.
  cutter.feed(picture(5000) + picture(500));
  EXPECT_EQ(got, std::vector<std::size_t>{500});
  EXPECT_EQ(cutter.oversized(), 1u);
}

// Turns messages into short texts such as "start a" or "a#2", so a mismatch shows order, stream
// and frame number at once.
std::vector<std::string> describe(const std::vector<PreviewMessagePtr>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) {
    switch (m->kind) {
      case PreviewMessage::Kind::StreamStarted: out.push_back("start " + m->stream_id); break;
      case PreviewMessage::Kind::StreamEnded: out.push_back("end " + m->stream_id); break;
      case PreviewMessage::Kind::Frame: out.push_back(m->stream_id + "#" + std::to_string(m->frame_number)); break;
    }
  }
  return out;
}

TEST(PreviewChannel, KeepNewestFramesPerStreamBetweenAnnouncements) {
  std::vector<PreviewMessagePtr> m{stream_started_message("a"), frame_message("a", 1, "x"), frame_message("b", 1, "x"),
                                   frame_message("a", 2, "x"),  frame_message("b", 2, "x"), stream_ended_message("a"),
                                   frame_message("a", 3, "x"),  frame_message("b", 3, "x")};
  keep_newest_frames(m);
  // A frame gives way to a newer one of its stream unless an announcement of that stream lies
  // between them. So a#2 survives before "end a", while b#2 is dropped for b#3 because the end of
  // a does not concern b.
  EXPECT_EQ(describe(m), (std::vector<std::string>{"start a", "a#2", "end a", "a#3", "b#3"}));
}

TEST(PreviewChannel, LaggingReceiverContinuesWithTheOldestHeldMessage) {
  PreviewChannel channel(4);
  int wakes = 0;
  auto r = channel.subscribe([&] { ++wakes; });
  for (int i = 1; i <= 6; ++i) channel.send(frame_message("s", static_cast<std::uint64_t>(i), "x"));
  // The callback runs once per message sent, even while earlier ones are still waiting to be
  // taken.
  EXPECT_EQ(wakes, 6);
  std::uint64_t lost = 0;
  auto got = channel.take(*r, &lost);
  // Six messages went into room for four, so frames 1 and 2 are gone; the receiver is told the
  // number and continues at 3.
  EXPECT_EQ(lost, 2u);
  EXPECT_EQ(describe(got), (std::vector<std::string>{"s#3", "s#4", "s#5", "s#6"}));
  // Taking moves the receiver past what it got, so a second call finds nothing.
  EXPECT_TRUE(channel.take(*r).empty());

  // A late subscriber sees only what is sent after it; without receivers nothing is kept.
  auto late = channel.subscribe({});
  channel.send(stream_ended_message("s"));
  EXPECT_EQ(describe(channel.take(*late)), std::vector<std::string>{"end s"});
  // Dropping the handle is what ends a subscription, and the count below falls to zero without any
  // further call.
  r.reset();
  late.reset();
  channel.send(frame_message("s", 7, "x"));
  EXPECT_EQ(channel.receiver_count(), 0u);
}

TEST(PreviewChannel, HeldBytesStayWithinTheBound) {
  PreviewChannel channel(64, 10'000);
  auto r = channel.subscribe({});
  for (int i = 0; i < 50; ++i) channel.send(frame_message("s", static_cast<std::uint64_t>(i), std::string(3000, 'j')));
  EXPECT_LE(channel.held_bytes(), 10'000u);
  // The byte bound takes effect long before the limit of 64 messages: three pictures are 9000
  // bytes, and a fourth would make 12000.
  EXPECT_EQ(channel.take(*r).size(), 3u);
}

}  // namespace
}  // namespace tavro::preview
