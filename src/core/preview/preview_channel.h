// The preview channel: a bounded broadcast of stream announcements and frames from the frame
// readers to every preview socket. Sending never waits. The channel keeps the last `capacity`
// messages (and no more than `max_bytes` of them); a receiver that falls behind loses the oldest.
// Each message carries its wire form, made once and shared by every socket.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavro::preview {

struct PreviewMessage {
  enum class Kind : std::uint8_t { StreamStarted, StreamEnded, Frame };
  Kind kind;
  std::string stream_id;
  std::uint64_t frame_number = 0;
  // What the socket sends: the JSON text of an announcement, or the binary packet of a frame.
  std::string wire;
  bool binary() const { return kind == Kind::Frame; }
};
using PreviewMessagePtr = std::shared_ptr<const PreviewMessage>;

PreviewMessagePtr stream_started_message(const std::string& stream_id);
PreviewMessagePtr stream_ended_message(const std::string& stream_id);
// Throws std::length_error when the id is too long for a packet.
PreviewMessagePtr frame_message(const std::string& stream_id, std::uint64_t frame_number, std::string_view jpeg);

// Keeps, of each run of frames of one stream that no announcement of that stream interrupts, only
// the newest; announcements and their order stay.
void keep_newest_frames(std::vector<PreviewMessagePtr>& messages);

class PreviewChannel {
 public:
  static constexpr std::size_t kDefaultCapacity = 64;
  static constexpr std::size_t kDefaultMaxBytes = 64u << 20;

  explicit PreviewChannel(std::size_t capacity = kDefaultCapacity, std::size_t max_bytes = kDefaultMaxBytes);

  class Receiver {
   public:
    explicit Receiver(std::function<void()> wake) : wake_(std::move(wake)) {}

   private:
    friend class PreviewChannel;
    std::uint64_t next_ = 0;
    std::function<void()> wake_;
  };

  // A receiver that sees every message sent from now on; `wake` is called (on the sender's thread,
  // without any lock of the channel held) after each send. Dropping the receiver unsubscribes it.
  std::shared_ptr<Receiver> subscribe(std::function<void()> wake);

  // Never waits; with nobody subscribed the message is dropped.
  void send(PreviewMessagePtr message);

  // The messages the receiver has not taken yet, oldest first; `lost` counts those it missed
  // because the channel had already let them go.
  std::vector<PreviewMessagePtr> take(Receiver& receiver, std::uint64_t* lost = nullptr);

  std::size_t receiver_count();
  std::size_t held_bytes();

 private:
  std::mutex mutex_;
  std::size_t capacity_;
  std::size_t max_bytes_;
  std::deque<PreviewMessagePtr> ring_;
  std::uint64_t first_seq_ = 0;  // sequence number of ring_.front()
  std::size_t bytes_ = 0;
  std::vector<std::weak_ptr<Receiver>> receivers_;
};

}  // namespace tavro::preview
