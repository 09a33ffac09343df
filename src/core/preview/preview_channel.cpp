/*
 * Builds the shared preview messages and broadcasts them through one ring. Each message in the
 * ring has a sequence number, counted from first_seq_ at the front, and each receiver remembers
 * only the next number it wants. send appends, trims the front and wakes receivers; take copies
 * the pointers a receiver has not had. One mutex guards the ring, the byte count and the
 * receivers' positions.
 */
#include "core/preview/preview_channel.h"

#include "core/preview/preview_packet.h"

#include <algorithm>
#include <set>

namespace tavro::preview {

PreviewMessagePtr stream_started_message(const std::string& stream_id) {
  return std::make_shared<const PreviewMessage>(
      PreviewMessage{PreviewMessage::Kind::StreamStarted, stream_id, 0, preview_stream_started_text(stream_id)});
}

PreviewMessagePtr stream_ended_message(const std::string& stream_id) {
  return std::make_shared<const PreviewMessage>(
      PreviewMessage{PreviewMessage::Kind::StreamEnded, stream_id, 0, preview_stream_ended_text(stream_id)});
}

PreviewMessagePtr frame_message(const std::string& stream_id, std::uint64_t frame_number, std::string_view jpeg) {
  return std::make_shared<const PreviewMessage>(PreviewMessage{
      PreviewMessage::Kind::Frame, stream_id, frame_number, encode_preview_frame_packet(stream_id, frame_number, jpeg)});
}

void keep_newest_frames(std::vector<PreviewMessagePtr>& messages) {
  // From the newest back: a frame is dropped when a newer frame of its stream follows before any
  // announcement of that stream.
  std::set<std::string_view> newer_frame_seen;
  std::vector<bool> keep(messages.size(), true);
  for (std::size_t i = messages.size(); i-- > 0;) {
    // For F1, F2, ended, F3 of one stream, the walk keeps F3, forgets the stream at the
    // announcement, keeps F2 and drops F1. The set's views point into the messages, so nothing is
    // moved until this loop is over.
    const PreviewMessage& m = *messages[i];
    if (m.kind != PreviewMessage::Kind::Frame) {
      newer_frame_seen.erase(m.stream_id);
    } else if (!newer_frame_seen.insert(m.stream_id).second) {
      keep[i] = false;
    }
  }
  std::size_t out = 0;
  for (std::size_t i = 0; i < messages.size(); ++i)
    if (keep[i]) messages[out++] = std::move(messages[i]);
  messages.resize(out);
}

// A capacity of zero becomes one; otherwise the trimming in send would remove the message just
// added.
PreviewChannel::PreviewChannel(std::size_t capacity, std::size_t max_bytes)
    : capacity_(std::max<std::size_t>(capacity, 1)), max_bytes_(max_bytes) {}

std::shared_ptr<PreviewChannel::Receiver> PreviewChannel::subscribe(std::function<void()> wake) {
  auto receiver = std::make_shared<Receiver>(std::move(wake));
  std::lock_guard lock(mutex_);
  // One past the newest message: with first_seq_ 10 and three held, the receiver starts at 13 and
  // gets no backlog.
  receiver->next_ = first_seq_ + ring_.size();
  std::erase_if(receivers_, [](const std::weak_ptr<Receiver>& r) { return r.expired(); });
  receivers_.push_back(receiver);
  return receiver;
}

void PreviewChannel::send(PreviewMessagePtr message) {
  std::vector<std::shared_ptr<Receiver>> to_wake;
  {
    std::lock_guard lock(mutex_);
    // Dropped receivers are cleared first, so an empty list means nobody is listening. The message
    // then gets no sequence number and counts as lost for nobody.
    std::erase_if(receivers_, [](const std::weak_ptr<Receiver>& r) { return r.expired(); });
    if (receivers_.empty()) return;
    bytes_ += message->wire.size();
    ring_.push_back(std::move(message));
    // The newest message always stays, even when it alone passes the byte bound.
    while (ring_.size() > capacity_ || (bytes_ > max_bytes_ && ring_.size() > 1)) {
      bytes_ -= ring_.front()->wire.size();
      ring_.pop_front();
      ++first_seq_;
    }
    to_wake.reserve(receivers_.size());
    // Strong references keep the receivers alive once the lock is released. The wakes run outside
    // it because one that calls take would lock the same mutex again.
    for (const auto& r : receivers_)
      if (auto s = r.lock()) to_wake.push_back(std::move(s));
  }
  for (const auto& r : to_wake)
    if (r->wake_) r->wake_();
}

std::vector<PreviewMessagePtr> PreviewChannel::take(Receiver& receiver, std::uint64_t* lost) {
  std::lock_guard lock(mutex_);
  std::uint64_t skipped = 0;
  // A receiver at 5 when the ring starts at 8 has lost three messages and resumes at 8.
  if (receiver.next_ < first_seq_) {
    skipped = first_seq_ - receiver.next_;
    receiver.next_ = first_seq_;
  }
  if (lost) *lost = skipped;
  const std::uint64_t end = first_seq_ + ring_.size();
  std::vector<PreviewMessagePtr> out;
  out.reserve(static_cast<std::size_t>(end - receiver.next_));
  for (std::uint64_t s = receiver.next_; s < end; ++s) out.push_back(ring_[static_cast<std::size_t>(s - first_seq_)]);
  receiver.next_ = end;
  return out;
}

std::size_t PreviewChannel::receiver_count() {
  std::lock_guard lock(mutex_);
  std::erase_if(receivers_, [](const std::weak_ptr<Receiver>& r) { return r.expired(); });
  return receivers_.size();
}

std::size_t PreviewChannel::held_bytes() {
  std::lock_guard lock(mutex_);
  return bytes_;
}

}  // namespace tavro::preview
