/*
 * Collects temperatures from the hwmon folders in sysfs. read_sensors first lists and sorts the
 * chips, then lists and sorts each chip's temperature inputs, and reads value and label for each
 * input. An input whose value cannot be read or parsed is skipped, and the others are still
 * reported.
 */
#include "platform/system_info/sensors.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>

namespace tavro::system_info {

namespace fs = std::filesystem;

namespace {

// Returns the first line without trailing spaces or carriage returns; nothing when the file cannot
// be opened or is empty.
std::optional<std::string> read_line(const fs::path& p) {
  std::ifstream in(p);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// The number after `prefix` in a name such as hwmon3 or temp12_input.
long number_after(const std::string& name, std::size_t prefix) {
  try {
    return std::stol(name.substr(prefix));
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace

std::vector<Sensor> read_sensors(const SystemRoot& root) {
  std::vector<Sensor> out;
  std::error_code ec;
  std::vector<std::pair<long, fs::path>> chips;
  // With the error code given, a folder that cannot be opened yields an empty range instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(root.sys / "class" / "hwmon", ec)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("hwmon", 0) == 0) chips.emplace_back(number_after(name, 5), entry.path());
  }
  // Sorting on the parsed number puts hwmon2 before hwmon10, which a sort by name would not.
  std::sort(chips.begin(), chips.end());
  static const std::regex input_name(R"(temp(\d+)_input)");
  for (const auto& [_, chip] : chips) {
    std::string chip_name = read_line(chip / "name").value_or("");
    std::vector<std::pair<long, std::string>> inputs;
    for (const auto& entry : fs::directory_iterator(chip, ec)) {
      std::smatch m;
      std::string name = entry.path().filename().string();
      // The digits are kept as text beside the number, so the file names below are rebuilt exactly
      // as found.
      if (std::regex_match(name, m, input_name)) inputs.emplace_back(std::stol(m[1]), m[1]);
    }
    std::sort(inputs.begin(), inputs.end());
    for (const auto& [_, index] : inputs) {
      auto value = read_line(chip / ("temp" + index + "_input"));
      if (!value) continue;
      long millidegrees;
      try {
        millidegrees = std::stol(*value);
      } catch (const std::exception&) {
        continue;
      }
      Sensor s;
      auto label = read_line(chip / ("temp" + index + "_label"));
      // A missing chip name leaves the label alone, without a leading space; with both missing the
      // label is empty.
      s.label = label ? (chip_name.empty() ? *label : chip_name + " " + *label) : chip_name;
      // sysfs gives thousandths of a degree: 45500 becomes 45.5.
      s.celsius = static_cast<float>(millidegrees) / 1000.0f;
      out.push_back(std::move(s));
    }
  }
  return out;
}

}  // namespace tavro::system_info
