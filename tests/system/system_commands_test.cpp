/*
 * Registers the system commands in a fresh table and calls them by name through FakeApp, checking
 * modes, values, error texts and key order. The fixture sets PATH to an empty temporary folder and
 * the NVML variable to a file that does not exist, so the answers do not depend on the GPU tools
 * of the machine. A test that needs a program writes a fake one into that folder. The last test
 * takes events from the monitor's own thread, so a mutex guards what its sink collects.
 */
#include "commands/system/register_system_commands.h"
#include "core/system/stats_monitor.h"
#include "core/system/system_queries.h"
#include "support/fake_app.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <condition_variable>

namespace tavro {
namespace {

using surface::CommandMode;
using test::EnvScope;
using test::TempDir;
using Json = nlohmann::json;

class SystemCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    system::register_system_commands(table_);
    std::filesystem::create_directories(dir_ / "bin");
    // The folder is empty and is the whole PATH, so a program looked up by name is not found until
    // a test writes it there.
    env_.set("PATH", (dir_ / "bin").string());
    env_.set("TAVRO_NVML_LIBRARY", (dir_ / "none.so").string());
  }
  surface::CommandTable table_;
  tavro::testing::FakeApp fake_;
  // Refers into fake_, so it must be declared after it.
  system::StatsMonitor& monitor_ = *fake_.fresh.stats;
  TempDir dir_;
  // Declared after dir_ and so destroyed first: the variables are restored before the folder they
  // point to is removed.
  EnvScope env_;
};

TEST_F(SystemCommands, RegisteredWithTheirModes) {
  const std::pair<const char*, CommandMode> expected[] = {
      {"get_system_info", CommandMode::SyncInline},
      {"get_hardware_info", CommandMode::SyncInline},
      {"get_gpu_memory_info", CommandMode::SyncInline},
      {"get_windows_hdr_display_state", CommandMode::SyncInline},
      {"dolby_vision_sdk_status", CommandMode::SyncInline},
      {"check_nvidia_gpu", CommandMode::Sync},
      {"get_inference_backend", CommandMode::Sync},
      {"get_app_dir", CommandMode::Sync},
      {"start_stats_monitoring", CommandMode::Sync},
      {"stop_stats_monitoring", CommandMode::Sync},
  };
  // Catches a command that was registered but is not listed here; the loop catches the opposite
  // case and wrong modes.
  EXPECT_EQ(table_.size(), std::size(expected));
  for (const auto& [name, mode] : expected) {
    // Stops the test on a missing command, as the next line reads through the pointer.
    ASSERT_NE(table_.find(name), nullptr) << name;
    EXPECT_EQ(table_.find(name)->mode, mode) << name;
  }
}

TEST_F(SystemCommands, AnswersWithoutAnyGpuProbe) {
  EXPECT_EQ(fake_.call(table_, "check_nvidia_gpu").value, false);
  EXPECT_EQ(fake_.call(table_, "get_inference_backend").value, "cpu");
  auto mem = fake_.call(table_, "get_gpu_memory_info");
  // A failed call carries its error text in value.
  EXPECT_FALSE(mem.ok);
  EXPECT_EQ(mem.value, "Could not detect GPU memory information");
  auto hw = fake_.call(table_, "get_hardware_info");
  ASSERT_TRUE(hw.ok);
  // Finding no GPU is not an error for this command: it succeeds with an empty list, unlike
  // get_gpu_memory_info above.
  EXPECT_EQ(hw.value["gpu"], Json::array());
  EXPECT_GT(hw.value["cpu"]["threads"].get<int>(), 0);
  auto sys = fake_.call(table_, "get_system_info");
  // The platform reads "windows" on this host too, although its paths start with '/'.
  EXPECT_EQ(sys.value["platform"], "windows");
  EXPECT_EQ(sys.value["cpu_count"], hw.value["cpu"]["threads"]);
  auto app_dir = fake_.call(table_, "get_app_dir");
  ASSERT_TRUE(app_dir.ok);
  EXPECT_EQ(app_dir.value.get<std::string>().front(), '/');
}

// The keys of an answer as the page receives them, nested objects in braces: "{a,b{c,d}}".
std::string key_order(const nlohmann::ordered_json& value) {
  // A scalar or an array adds nothing after its key, so the contents of the gpu list do not change
  // the result.
  if (!value.is_object()) return "";
  std::string out = "{";
  for (auto it = value.begin(); it != value.end(); ++it) {
    // The text starts as "{", so a size above 1 means that a key is already there and a comma is
    // due. {"a":1,"b":{"c":2}} becomes "{a,b{c}}".
    if (out.size() > 1) out += ",";
    out += it.key() + key_order(it.value());
  }
  return out + "}";
}

TEST_F(SystemCommands, RecordsKeepTheirKeyOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {"get_system_info", "{platform,cpu_count,total_memory,electron,node,chrome}"},
      {"get_hardware_info", "{cpu{model,cores,threads},memory{total,available},gpu}"},
      {"get_windows_hdr_display_state", "{platform,hdrEnabled,note}"},
      {"dolby_vision_sdk_status", "{configured,root,message}"},
  };
  for (const auto& [command, keys] : cases) {
    auto answer = fake_.call(table_, command);
    ASSERT_TRUE(answer.ok) << command;
    // Parsed again from the text into ordered_json, because plain json sorts its keys and would
    // hide a wrong order.
    EXPECT_EQ(key_order(nlohmann::ordered_json::parse(answer.text)), keys) << command;
  }
}

TEST_F(SystemCommands, HdrStateFromTheRegQuery) {
  struct Case {
    const char* output;
    int exit_code;
    Json expected;
  };
  // The value may be written as hex or decimal. A value of another type, or a non-zero exit code
  // even with good output, makes the state unknown, which is null and not false.
  const Case cases[] = {
      {"    EnableHDR    REG_DWORD    0x1", 0, true},
      {"    EnableHDR    REG_DWORD        1", 0, true},
      {"    EnableHDR    REG_DWORD    0x0", 0, false},
      {"    EnableHDR    REG_DWORD        0", 0, false},
      {"    EnableHDR    REG_SZ    on", 0, nullptr},
      {"    EnableHDR    REG_DWORD    0x1", 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    // The fake reg checks its first, third and fourth arguments and exits with 7 on others; the
    // second is not checked. It needs nothing from PATH, since /bin/sh is named in full and echo
    // is built into the shell.
    test::write_script(dir_ / "bin", "reg",
                       "[ \"$1 $3 $4\" = 'query /v EnableHDR' ] || exit 7\necho '" + std::string(c.output) + "'\nexit " +
                           std::to_string(c.exit_code));
    auto state = fake_.call(table_, "get_windows_hdr_display_state");
    EXPECT_EQ(state.value["hdrEnabled"], c.expected);
    EXPECT_EQ(state.value["platform"], "windows");
  }
  // Without the program the command still answers, with null for the state.
  std::filesystem::remove(dir_ / "bin" / "reg");
  EXPECT_EQ(fake_.call(table_, "get_windows_hdr_display_state").value["hdrEnabled"], nullptr);
}

TEST_F(SystemCommands, DolbySdkRootMustBeAnExistingFolder) {
  const std::string message =
      "Set TAVRO_DOLBY_SDK_ROOT to your Dolby-licensed SDK install. Encoder integration is product-specific; this "
      "build only exposes configuration status.";
  std::filesystem::create_directories(dir_ / "sdk");
  test::write_file(dir_ / "file", "x");
  // Blanks and tabs around the path must be trimmed, as the expected root has none.
  env_.set("TAVRO_DOLBY_SDK_ROOT", "  " + (dir_ / "sdk").string() + " \t");
  auto status = fake_.call(table_, "dolby_vision_sdk_status").value;
  EXPECT_EQ(status, (Json{{"configured", true}, {"root", (dir_ / "sdk").string()}, {"message", message}}));
  // A plain file, a path that does not exist and a value of blanks count as not configured, and
  // root is then null instead of the rejected text.
  for (std::string value : {(dir_ / "file").string(), (dir_ / "missing").string(), std::string("   ")}) {
    env_.set("TAVRO_DOLBY_SDK_ROOT", value);
    EXPECT_EQ(fake_.call(table_, "dolby_vision_sdk_status").value,
              (Json{{"configured", false}, {"root", nullptr}, {"message", message}}));
  }
  env_.unset("TAVRO_DOLBY_SDK_ROOT");
  EXPECT_EQ(fake_.call(table_, "dolby_vision_sdk_status").value["configured"], false);
}

// The process-wide monitor on this machine's readers, through the two commands.
TEST_F(SystemCommands, StatsCommandsStreamProcessingStatsUntilStopped) {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Json> events;
  std::vector<std::string> texts;
  // Called on the monitor's thread for its events. Events with other names are ignored.
  fake_.events.set_sink([&](const std::string& name, const nlohmann::ordered_json& payload) {
    if (name != "processing-stats") return;
    std::lock_guard lock(mutex);
    events.push_back(payload);
    // Storing the payload as Json sorts its keys, so the text is kept as well for the order check
    // at the end.
    texts.push_back(payload.dump());
    cv.notify_all();
  });
  EXPECT_TRUE(fake_.call(table_, "stop_stats_monitoring").ok);  // never started: nothing happens
  EXPECT_EQ(fake_.call(table_, "start_stats_monitoring").value, nullptr);
  // A second start succeeds but adds no thread, as the live count of 1 below shows.
  EXPECT_EQ(fake_.call(table_, "start_stats_monitoring").value, nullptr);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return !events.empty(); }));
  }
  EXPECT_EQ(monitor_.live_threads(), 1u);
  EXPECT_EQ(fake_.call(table_, "stop_stats_monitoring").value, nullptr);
  std::size_t at_stop;
  {
    std::lock_guard lock(mutex);
    at_stop = events.size();
  }
  // The sink refers to locals of this test, so the thread must end before they go out of scope.
  ASSERT_TRUE(monitor_.wait_for_live_threads(0, std::chrono::seconds(10)));
  std::lock_guard lock(mutex);
  const Json& first = events.front();
  EXPECT_GT(first["cpu"]["cores"].get<int>(), 0);
  // The fixture's NVML path leads nowhere, so the memory figures stay 0 even on a machine with a
  // GPU.
  EXPECT_EQ(first["gpu"]["memory_total"], 0);
  EXPECT_EQ(key_order(nlohmann::ordered_json::parse(texts.front())),
            "{cpu{usage,temperature,cores},gpu{usage,temperature,memory_used,memory_total}}");
  EXPECT_LE(events.size(), at_stop + 1);  // at most the tick under way when the stop came
}

}  // namespace
}  // namespace tavro
