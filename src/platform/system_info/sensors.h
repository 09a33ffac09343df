// Temperature sensors of the hardware-monitoring class in sysfs.
#pragma once

#include "platform/system_info/system_root.h"

#include <string>
#include <vector>

namespace tavro::system_info {

struct Sensor {
  // The chip's name and the input's label ("coretemp Package id 0"), or the chip's name alone
  // when the input has no label.
  std::string label;
  float celsius = 0;
};

// Every temp*_input of /sys/class/hwmon/hwmon*, ordered by chip and input number. Inputs that
// cannot be read are left out.
std::vector<Sensor> read_sensors(const SystemRoot& root = {});

}  // namespace tavro::system_info