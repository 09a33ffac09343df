// The connections of a loopback server that have not shown the token yet. Only a few may wait at
// once: when one more arrives, the one that has waited longest is closed to make room, so that
// clients which connect and then say nothing cannot keep anybody else out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace tavro::net {

class PendingConnections : public std::enable_shared_from_this<PendingConnections> {
 public:
  // Closes the connection from any thread; it posts to the connection's own executor.
  using Closer = std::function<void()>;

  explicit PendingConnections(std::size_t limit) : limit_(limit ? limit : 1) {}

  // A waiting connection's place. It leaves the queue when admitted or destroyed.
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&& other) noexcept { *this = std::move(other); }
    Ticket& operator=(Ticket&& other) noexcept;
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() { leave(); }

    // The connection showed the token: it no longer counts as waiting.
    void admit() { leave(); }
    bool waiting() const { return owner_ != nullptr; }
    // Who closes the connection when it is pushed out (the owner changes as the connection moves
    // from handshake to session).
    void on_evict(Closer closer);

   private:
    friend class PendingConnections;
    Ticket(std::shared_ptr<PendingConnections> owner, std::uint64_t id) : owner_(std::move(owner)), id_(id) {}
    void leave();

    std::shared_ptr<PendingConnections> owner_;
    std::uint64_t id_ = 0;
  };

  // Enters a new connection; when the queue is full, the oldest waiting one is closed.
  static Ticket enter(const std::shared_ptr<PendingConnections>& pending);
  std::size_t waiting() const;
  std::size_t evicted() const;

 private:
  struct Entry {
    std::uint64_t id;
    std::shared_ptr<Closer> closer;
  };

  std::size_t limit_;
  mutable std::mutex mutex_;
  std::list<Entry> queue_;
  std::uint64_t next_id_ = 1;
  std::size_t evicted_ = 0;
};

}  // namespace tavro::net
