// Per-processor load from the counters of /proc/stat: each refresh measures the interval since
// the previous one.
#pragma once

#include "platform/system_info/system_root.h"

#include <cstdint>
#include <vector>

namespace tavro::system_info {

class CpuUsageSampler {
 public:
  // Takes the first reading; usages are 0 until the next refresh.
  explicit CpuUsageSampler(SystemRoot root = {});

  void refresh();
  // Percent busy (0 to 100) of each logical processor over the last interval.
  const std::vector<float>& usages() const { return usages_; }
  std::size_t count() const { return usages_.size(); }

 private:
  struct Counters {
    std::uint64_t busy = 0;
    std::uint64_t total = 0;
  };
  std::vector<Counters> read() const;

  SystemRoot root_;
  std::vector<Counters> last_;
  std::vector<float> usages_;
};

}  // namespace tavro::system_info