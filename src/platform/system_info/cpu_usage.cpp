/*
 * Turns the running tick counters of /proc/stat into a load percentage per processor. The
 * constructor stores a first reading, and each refresh takes another, compares it with the stored
 * one and then replaces it. The time between two refresh calls is therefore the interval measured.
 */
#include "platform/system_info/cpu_usage.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>

namespace tavro::system_info {

CpuUsageSampler::CpuUsageSampler(SystemRoot root) : root_(std::move(root)) {
  last_ = read();
  usages_.assign(last_.size(), 0.0f);
}

std::vector<CpuUsageSampler::Counters> CpuUsageSampler::read() const {
  std::vector<Counters> out;
  std::ifstream in(root_.proc / "stat");
  std::string line;
  while (std::getline(in, line)) {
    // Only "cpuN" lines: the aggregate "cpu" line is left out.
    if (line.size() < 4 || line.compare(0, 3, "cpu") != 0 || !std::isdigit(static_cast<unsigned char>(line[3])))
      continue;
    std::istringstream fields(line.substr(line.find(' ')));
    // user nice system idle iowait irq softirq steal (guest time is already inside user and nice)
    std::uint64_t v[8] = {};
    // Fields the line does not have stay 0.
    for (int i = 0; i < 8 && (fields >> v[i]); ++i) {
    }
    Counters c;
    // Waiting for input or output (iowait) counts as idle, not busy.
    std::uint64_t idle = v[3] + v[4];
    c.total = v[0] + v[1] + v[2] + v[3] + v[4] + v[5] + v[6] + v[7];
    c.busy = c.total - idle;
    out.push_back(c);
  }
  return out;
}

void CpuUsageSampler::refresh() {
  auto now = read();
  usages_.assign(now.size(), 0.0f);
  // Readings are paired by position; processors beyond the shorter list keep 0 for this round.
  for (std::size_t i = 0; i < now.size() && i < last_.size(); ++i) {
    // Without growth there is no interval to divide by, and the unsigned subtraction would wrap if
    // the counter went back.
    if (now[i].total <= last_[i].total) continue;
    double total = static_cast<double>(now[i].total - last_[i].total);
    double busy = now[i].busy >= last_[i].busy ? static_cast<double>(now[i].busy - last_[i].busy) : 0.0;
    // Example: total up by 200 and busy up by 50 gives 25 percent.
    double pct = busy / total * 100.0;
    usages_[i] = static_cast<float>(pct > 100.0 ? 100.0 : pct);
  }
  last_ = std::move(now);
}

}  // namespace tavro::system_info
