/*
 * Runs the hardware, memory, CPU usage and sensor readers on small proc and sys trees written into
 * a temporary folder, so the expected figures do not depend on the machine. A test writes the
 * files it needs and then passes root() to the reader, which looks there instead of in the real
 * folders. The last test needs no tree and checks error texts and the repair of broken UTF-8.
 */
#include "core/system/system_queries.h"
#include "base/text/utf8.h"
#include "platform/system_info/cpu_info.h"
#include "platform/system_info/cpu_usage.h"
#include "platform/system_info/os_text.h"
#include "platform/system_info/sensors.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::TempDir;
using test::write_file;

// The topology pair is physical id and core id; without it both lines are left out. The blank line
// at the end closes the block, so blocks can be joined into one file.
std::string cpuinfo_block(int n, const std::string& model, std::optional<std::pair<int, int>> topology) {
  std::string s = "processor\t: " + std::to_string(n) + "\nvendor_id\t: GenuineIntel\nmodel name\t: " + model + "\n";
  if (topology)
    s += "physical id\t: " + std::to_string(topology->first) + "\ncore id\t\t: " + std::to_string(topology->second) + "\n";
  return s + "flags\t\t: fpu vme\n\n";
}

class SystemProcTree : public ::testing::Test {
 protected:
  system_info::SystemRoot root() const { return {dir_ / "proc", dir_ / "sys"}; }
  TempDir dir_;
};

TEST_F(SystemProcTree, HardwareInfoCountsThreadsAndPhysicalCores) {
  std::string info;
  // Two physical cores with two threads each.
  for (int i = 0; i < 4; ++i) info += cpuinfo_block(i, "Intel(R) Core(TM) i7-7700", std::make_pair(0, i % 2));
  write_file(dir_ / "proc/cpuinfo", info);
  write_file(dir_ / "proc/meminfo", "MemTotal:       16384000 kB\nMemFree:  1 kB\nMemAvailable:    8192000 kB\n");
  auto hw = system::get_hardware_info(root());
  EXPECT_EQ(hw.cpu.model, "Intel(R) Core(TM) i7-7700");
  EXPECT_EQ(hw.cpu.threads, 4u);
  // Cores are counted as distinct pairs of physical id and core id. The four blocks hold (0,0),
  // (0,1), (0,0), (0,1), which makes two.
  EXPECT_EQ(hw.cpu.cores, 2u);
  // A kB in meminfo is 1024 bytes, so 16384000 kB are the 16777216000 bytes seen in the JSON
  // below.
  EXPECT_EQ(hw.memory.total, 16384000ull * 1024);
  // Taken from MemAvailable; MemFree is set to 1 kB so that a mix-up would show.
  EXPECT_EQ(hw.memory.available, 8192000ull * 1024);

  auto sys = system::get_system_info(root());
  EXPECT_EQ(sys.platform, "windows");
  EXPECT_EQ(sys.cpu_count, 4u);
  EXPECT_EQ(sys.total_memory, 16384000ull * 1024);
  // The raw strings need the delimiter j because the text holds )" after WebKitGTK, which would
  // end a plain raw string.
  EXPECT_EQ(system::write_system_info(sys).dump(),
            R"j({"platform":"windows","cpu_count":4,"total_memory":16777216000,"electron":"N/A (WebKitGTK)",)j"
            R"j("node":"N/A (WebKitGTK)","chrome":"N/A (WebKitGTK)"})j");
}

TEST_F(SystemProcTree, CoresFallBackToThreadsWithoutTopologyAndEmptyListIsUnknown) {
  write_file(dir_ / "proc/cpuinfo", cpuinfo_block(0, "ARMv8", std::nullopt) + cpuinfo_block(1, "ARMv8", std::nullopt));
  auto hw = system::get_hardware_info(root());
  // With no ids to tell cores apart, each thread counts as a core.
  EXPECT_EQ(hw.cpu.cores, 2u);
  EXPECT_EQ(hw.cpu.threads, 2u);

  // An empty file gives no processors, and the record is still written, with a placeholder model
  // and zero counts.
  write_file(dir_ / "proc/cpuinfo", "");
  hw = system::get_hardware_info(root());
  EXPECT_EQ(system::write_cpu_info(hw.cpu).dump(), R"({"model":"Unknown","cores":0,"threads":0})");
}

TEST_F(SystemProcTree, CpuUsageMeasuresTheIntervalBetweenRefreshes) {
  // Busy time goes into the first column and idle time into the fourth. The summary line "cpu" and
  // the "intr" line must be skipped, or the count below would not be 2.
  auto stat = [&](unsigned busy0, unsigned idle0, unsigned busy1, unsigned idle1) {
    write_file(dir_ / "proc/stat", "cpu  9 0 9 9 0 0 0 0 0 0\n"
                                   "cpu0 " + std::to_string(busy0) + " 0 0 " + std::to_string(idle0) + " 0 0 0 0 0 0\n"
                                   "cpu1 " + std::to_string(busy1) + " 0 0 " + std::to_string(idle1) + " 0 0 0 0 0 0\n"
                                   "intr 1 2 3\n");
  };
  // Written before the sampler is built, since the constructor takes its first reading from it.
  stat(100, 100, 100, 100);
  system_info::CpuUsageSampler sampler(root());
  ASSERT_EQ(sampler.count(), 2u);
  // One reading spans no interval yet, so the usages start at 0.
  EXPECT_EQ(sampler.usages(), (std::vector<float>{0, 0}));
  stat(125, 175, 200, 100);  // cpu0: 25 of 100 busy; cpu1: fully busy
  sampler.refresh();
  // cpu0 went from 100 to 125 busy and from 100 to 175 idle, so 25 of 100 ticks. cpu1 gained 100
  // busy ticks and no idle ones.
  EXPECT_EQ(sampler.usages(), (std::vector<float>{25, 100}));
  sampler.refresh();  // no time passed
  // Both differences are 0 here, and the result must be 0 instead of a division by zero.
  EXPECT_EQ(sampler.usages(), (std::vector<float>{0, 0}));
}

TEST_F(SystemProcTree, SensorsCarryChipAndInputLabelsInOrder) {
  // The numbers 10 and 2 are chosen so that order by number differs from order by text: hwmon2
  // must come before hwmon10, and temp2 before temp10.
  write_file(dir_ / "sys/class/hwmon/hwmon10/name", "nvme\n");
  write_file(dir_ / "sys/class/hwmon/hwmon10/temp1_input", "38850\n");
  write_file(dir_ / "sys/class/hwmon/hwmon10/temp1_label", "Composite\n");
  write_file(dir_ / "sys/class/hwmon/hwmon2/name", "coretemp\n");
  write_file(dir_ / "sys/class/hwmon/hwmon2/temp10_input", "51000\n");
  write_file(dir_ / "sys/class/hwmon/hwmon2/temp2_input", "45000\n");
  write_file(dir_ / "sys/class/hwmon/hwmon2/temp2_label", "Core 0\n");
  // An input that is not a number is left out, so four inputs give three sensors.
  write_file(dir_ / "sys/class/hwmon/hwmon2/temp3_input", "garbage\n");
  auto sensors = system_info::read_sensors(root());
  ASSERT_EQ(sensors.size(), 3u);
  EXPECT_EQ(sensors[0].label, "coretemp Core 0");
  EXPECT_FLOAT_EQ(sensors[0].celsius, 45.0f);
  // temp10 has no label file, so the chip name stands alone.
  EXPECT_EQ(sensors[1].label, "coretemp");
  EXPECT_FLOAT_EQ(sensors[1].celsius, 51.0f);
  EXPECT_EQ(sensors[2].label, "nvme Composite");
  // The files hold thousandths of a degree: 38850 is 38.85.
  EXPECT_FLOAT_EQ(sensors[2].celsius, 38.85f);
}

TEST(SystemText, OsErrorsAndLossyPaths) {
  EXPECT_EQ(system_info::os_error_text(2), "No such file or directory (os error 2)");
  // The lone byte ff and the cut-off sequence e2 82 become one replacement character each. The
  // literal is split after \xff because the b would otherwise be read as another hex digit.
  EXPECT_EQ(text::lossy_utf8("a\xff" "b\xe2\x82"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(text::lossy_utf8("caf\xc3\xa9"), "caf\xc3\xa9");
  EXPECT_FALSE(text::is_valid_utf8("\xed\xa0\x80"));  // a surrogate
}

}  // namespace
}  // namespace tavro
