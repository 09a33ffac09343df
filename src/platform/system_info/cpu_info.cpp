/*
 * Parses the kernel's cpuinfo and meminfo texts into snapshots. Both readers go line by line and
 * use split_field to separate key from value. A file that cannot be opened yields no lines, so the
 * result keeps its defaults: no brands, no core count, zero memory.
 */
#include "platform/system_info/cpu_info.h"
#include "base/text/text_forms.h"

#include <fstream>
#include <set>
#include <utility>

namespace tavro::system_info {

namespace {

// "key\t: value" → (key, value).
std::pair<std::string, std::string> split_field(const std::string& line) {
  // Splits at the first colon, so later colons stay in the value; a line without one becomes a key
  // with an empty value.
  auto colon = line.find(':');
  if (colon == std::string::npos) return {std::string(text::trim_line(line)), {}};
  return {std::string(text::trim_line(std::string_view(line).substr(0, colon))), std::string(text::trim_line(std::string_view(line).substr(colon + 1)))};
}

}  // namespace

CpuInfoSnapshot read_cpu_info(const SystemRoot& root) {
  CpuInfoSnapshot out;
  std::ifstream in(root.proc / "cpuinfo");
  std::string line;
  std::set<std::pair<std::string, std::string>> cores;
  // Stays true only while each block gives both ids; one block without them withdraws the core
  // count, since the set would then be incomplete.
  bool topology = true;
  // One block per logical processor, separated by blank lines.
  bool in_block = false;
  std::string brand, physical, core;
  bool has_physical = false, has_core = false;
  auto close_block = [&] {
    if (!in_block) return;
    out.brands.push_back(brand);
    // The set drops repeats: two logical processors that both report (0, 0) count as one core.
    if (has_physical && has_core) cores.emplace(physical, core);
    else topology = false;
    in_block = false;
    brand.clear();
    has_physical = has_core = false;
  };
  while (std::getline(in, line)) {
    if (text::trim_line(line).empty()) {
      close_block();
      continue;
    }
    auto [key, value] = split_field(line);
    if (key == "processor") {
      // A new "processor" line also ends the previous block, even without a blank line between
      // them.
      close_block();
      in_block = true;
    } else if (!in_block) {
      continue;
    } else if (key == "model name") {
      brand = value;
    } else if (key == "physical id") {
      physical = value;
      has_physical = true;
    } else if (key == "core id") {
      core = value;
      has_core = true;
    }
  }
  // The last block may end at the end of the file with no blank line after it.
  close_block();
  if (!out.brands.empty() && topology) out.physical_cores = cores.size();
  return out;
}

MemorySnapshot read_memory(const SystemRoot& root) {
  MemorySnapshot out;
  std::ifstream in(root.proc / "meminfo");
  std::string line;
  while (std::getline(in, line)) {
    auto [key, value] = split_field(line);
    if (key != "MemTotal" && key != "MemAvailable") continue;
    std::uint64_t kib = 0;
    try {
      // stoull stops at the first non-digit, so "16384 kB" gives 16384, stored as 16384 * 1024 =
      // 16777216 bytes.
      kib = std::stoull(value);
    } catch (const std::exception&) {
      continue;
    }
    (key == "MemTotal" ? out.total : out.available) = kib * 1024;
  }
  return out;
}

}  // namespace tavro::system_info
