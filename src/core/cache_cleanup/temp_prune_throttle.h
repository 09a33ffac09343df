// One prune of temporary data at a time, and background prunes at most every interval.
#pragma once

#include <chrono>

namespace tavro::cache_cleanup {

// True when a prune may start now; it then counts as running until record_temp_prune_time().
// Without `force`, a prune that finished less than `interval` ago makes it not due; a clock set
// back before the last prune makes it due.
bool temp_prune_due(std::chrono::nanoseconds interval, bool force);
// Marks the running prune as finished now.
void record_temp_prune_time();
// Forgets the last prune (tests only).
void reset_temp_prune_throttle();

}  // namespace tavro::cache_cleanup
