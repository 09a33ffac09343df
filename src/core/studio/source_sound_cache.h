// Whether a source file has sound, remembered per file: a file's streams do not change while its
// size and modification time stay the same, so a preview does not ask ffprobe again for every
// window of the same source. An entry whose file changed (or can no longer be read) is asked anew.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace tavro::studio {

class SourceSoundCache {
 public:
  // The remembered answer for `file`, or `probe(file)` (remembered when the file can be stat'ed
  // before and after the probe with the same size and time). Throws what `probe` throws.
  bool has_sound(const std::string& file, const std::function<bool(const std::string&)>& probe);
  std::size_t size() const;

 private:
  struct Stamp {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;
    bool operator==(const Stamp&) const = default;
  };
  struct Entry {
    Stamp stamp;
    bool sound = false;
  };
  static std::optional<Stamp> stamp_of(const std::string& file);

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace tavro::studio
