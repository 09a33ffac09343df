#include "core/studio/source_sound_cache.h"

namespace tavro::studio {

namespace {
// Enough for every source of a large timeline; past it the cache starts over.
constexpr std::size_t kMaxEntries = 1024;
}  // namespace

std::optional<SourceSoundCache::Stamp> SourceSoundCache::stamp_of(const std::string& file) {
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (ec || !std::filesystem::is_regular_file(status)) return std::nullopt;
  Stamp s;
  s.size = std::filesystem::file_size(file, ec);
  if (ec) return std::nullopt;
  s.modified = std::filesystem::last_write_time(file, ec);
  if (ec) return std::nullopt;
  return s;
}

bool SourceSoundCache::has_sound(const std::string& file, const std::function<bool(const std::string&)>& probe) {
  const auto before = stamp_of(file);
  if (before) {
    const std::lock_guard lock(mutex_);
    const auto it = entries_.find(file);
    if (it != entries_.end() && it->second.stamp == *before) return it->second.sound;
  }
  const bool sound = probe(file);
  // A file written while it was probed may have answered for either version: not remembered.
  const auto after = stamp_of(file);
  if (before && after && *before == *after) {
    const std::lock_guard lock(mutex_);
    if (entries_.size() >= kMaxEntries) entries_.clear();
    entries_[file] = Entry{*before, sound};
  }
  return sound;
}

std::size_t SourceSoundCache::size() const {
  const std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace tavro::studio
