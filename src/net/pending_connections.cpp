/*
 * Keeps a bounded queue of waiting connections, oldest at the front, under one mutex. enter()
 * appends an entry and returns a ticket that knows it by id; admitting, replacing or destroying
 * the ticket removes the entry again. Once evicted, an entry is simply gone, so later calls
 * through its ticket find no match.
 */
#include "net/pending_connections.h"

namespace tavro::net {

PendingConnections::Ticket& PendingConnections::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    leave();
    owner_ = std::move(other.owner_);
    id_ = other.id_;
    other.owner_.reset();
  }
  return *this;
}

void PendingConnections::Ticket::leave() {
  if (!owner_) return;
  {
    std::lock_guard lock(owner_->mutex_);
    owner_->queue_.remove_if([this](const Entry& e) { return e.id == id_; });
  }
  owner_.reset();
}

void PendingConnections::Ticket::on_evict(Closer closer) {
  if (!owner_) return;
  {
    std::lock_guard lock(owner_->mutex_);
    for (auto& e : owner_->queue_) {
      // Eviction takes the entry out under the same lock, so either enter() finds this closer or
      // the code below runs it.
      if (e.id == id_) {
        *e.closer = std::move(closer);
        return;
      }
    }
  }
  // Pushed out before it named its closer: close it now.
  if (closer) closer();
}

PendingConnections::Ticket PendingConnections::enter(const std::shared_ptr<PendingConnections>& pending) {
  std::shared_ptr<Closer> pushed_out;
  std::uint64_t id = 0;
  {
    std::lock_guard lock(pending->mutex_);
    // With a limit of 4 and ids 1 to 4 queued, the next entry pushes out id 1 and leaves 2 to 5.
    if (pending->queue_.size() >= pending->limit_) {
      pushed_out = std::move(pending->queue_.front().closer);
      pending->queue_.pop_front();
      ++pending->evicted_;
    }
    id = pending->next_id_++;
    pending->queue_.push_back({id, std::make_shared<Closer>()});
  }
  // The closer only posts to the connection's executor, outside the lock.
  if (pushed_out && *pushed_out) (*pushed_out)();
  return Ticket(pending, id);
}

std::size_t PendingConnections::waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::size_t PendingConnections::evicted() const {
  std::lock_guard lock(mutex_);
  return evicted_;
}

}  // namespace tavro::net
