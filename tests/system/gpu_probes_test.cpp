/*
 * Tests how GPU data is parsed from wmic listings and gathered from probe programs and an NVML
 * library. The parser tests pass text straight in. The machine fixture narrows PATH to a temporary
 * folder of scripts and names a missing NVML file, so the probes a test adds decide the result.
 * The NVML fixture builds on it with a fake library steered by environment variables, plus a wmic
 * script naming an Intel adapter, so that a fallback shows in the answer.
 */
#include "core/system/system_queries.h"
#include "platform/gpu/gpu_probes.h"
#include "platform/gpu/nvml.h"
#include "core/system/system_error.h"
#include "test_support.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace tavro {
namespace {

using gpu::GpuInfo;
using test::EnvScope;
using test::TempDir;

// One listing row and the adapter it should give; no `expected` means that the row is dropped.
struct WmicCase {
  const char* line;
  std::optional<GpuInfo> expected;
};

TEST(SystemGpuProbes, WmicListingRows) {
  // Fields are split at commas and trimmed: vendor second, memory in bytes third, name fourth, the
  // rest ignored. 2147483648 / 1048576 gives 2048 MB. The comma in "Devices, Inc." shifts the
  // fields, so "Inc." is read as the memory and the number becomes the name. 18446744073709551616
  // is 2^64, one beyond the 64-bit range, so the memory is null while the row stays.
  const WmicCase cases[] = {
      {"PC,NVIDIA,2147483648,NVIDIA GeForce RTX 3070", GpuInfo{"NVIDIA GeForce RTX 3070", "NVIDIA", 2048}},
      {"PC,Intel Corporation,,Intel UHD Graphics 630", GpuInfo{"Intel UHD Graphics 630", "Intel", std::nullopt}},
      {"PC,Intel Corporation,+1048576,Intel Arc", GpuInfo{"Intel Arc", "Intel", 1}},
      {"PC,Intel Corporation,-1,Intel Arc", GpuInfo{"Intel Arc", "Intel", std::nullopt}},
      {"PC,Intel Corporation,+,Intel Arc", GpuInfo{"Intel Arc", "Intel", std::nullopt}},
      {"PC,Advanced Micro Devices Inc.,4294967296,Radeon", GpuInfo{"Radeon", "AMD", 4096}},
      {"PC,Advanced Micro Devices, Inc.,4294967296,Radeon", GpuInfo{"4294967296", "AMD", std::nullopt}},
      {"PC,ATI Technologies,18446744073709551616,Radeon RX", GpuInfo{"Radeon RX", "Unknown", std::nullopt}},
      {"PC, AMD ,  8589934592 ,  Radeon Pro  ,extra", GpuInfo{"Radeon Pro", "AMD", 8192}},
      {"PC,NVIDIA,1024\r", std::nullopt},  // three fields
      {"PC,NVIDIA,1024,   ", std::nullopt},  // empty name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The header line is needed because the parser drops the first line.
    auto gpus = gpu::parse_wmic_gpus(std::string("Node,AdapterCompatibility,AdapterRAM,Name\r\n") + c.line + "\r\n");
    if (!c.expected) {
      EXPECT_TRUE(gpus.empty());
      continue;
    }
    ASSERT_EQ(gpus.size(), 1u);
    EXPECT_EQ(gpus[0].name, c.expected->name);
    EXPECT_EQ(gpus[0].vendor, c.expected->vendor);
    EXPECT_EQ(gpus[0].vram_mb, c.expected->vram_mb);
  }
}

// The first line is skipped by position, whatever it holds: here it is a valid row and still
// disappears. Bare line feeds and a last row without a line end are accepted. 3145728 bytes are 3
// MB.
TEST(SystemGpuProbes, WmicListingSkipsTheHeaderAndKeepsOrder) {
  auto gpus = gpu::parse_wmic_gpus("PC,NVIDIA,1048576,First\nPC,Intel,2097152,Second\nPC,AMD,3145728,Third");
  ASSERT_EQ(gpus.size(), 2u);
  EXPECT_EQ(gpus[0].name, "Second");
  EXPECT_EQ(gpus[1].name, "Third");
  EXPECT_EQ(gpus[1].vram_mb, 3u);
}

// A machine with the given probe programs on the search path and no NVML.
class SystemGpuMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = dir_ / "bin";
    std::filesystem::create_directories(bin_);
    env_.set("PATH", bin_.string());
    // Keeps an NVML library installed on the test machine from answering.
    env_.set("TAVRO_NVML_LIBRARY", (dir_ / "no-such-nvml.so").string());
  }
  void add_probe(const std::string& name, const std::string& body) { test::write_script(bin_, name, body); }
  // wmic answering both of its queries, recording each call.
  void add_wmic(const std::string& csv_rows, const std::string& names) {
    // The fourth argument tells the name query from the listing. The rows are part of the printf
    // format, so a written \r\n becomes a line end and a percent sign would need doubling; the
    // names go through %s unchanged. A single quote in either would end the shell string. The
    // script keeps to shell built-ins, as PATH may hold just the probe folder.
    add_probe("wmic", "echo \"$*\" >> '" + (dir_ / "wmic.calls").string() +
                          "'\nif [ \"$4\" = Name ]; then printf '%s' '" + names + "'; else printf 'Node,AdapterCompatibility,AdapterRAM,Name\\r\\n" +
                          csv_rows + "'; fi");
  }
  // The script creates this file when first called, so its absence proves that wmic was not asked.
  bool wmic_ran() const { return std::filesystem::exists(dir_ / "wmic.calls"); }

  TempDir dir_;
  std::filesystem::path bin_;
  EnvScope env_;
};

TEST_F(SystemGpuMachine, WithoutAnyProbeThereIsNoNvidiaGpuAndNoAdapter) {
  EXPECT_FALSE(gpu::check_nvidia_gpu());
  EXPECT_FALSE(gpu::detect_nvidia_gpu());
  EXPECT_EQ(system::inference_backend(gpu::check_nvidia_gpu()), "cpu");
  EXPECT_TRUE(gpu::detect_gpus().empty());
  EXPECT_TRUE(system::get_hardware_info().gpu.empty());
  // Caught by hand rather than with EXPECT_THROW so that the message can be compared.
  try {
    system::get_gpu_memory_info();
    FAIL() << "expected a failure";
  } catch (const system::SystemError& e) {
    EXPECT_STREQ(e.what(), "Could not detect GPU memory information");
  }
}

TEST_F(SystemGpuMachine, FakeNvidiaSmiDecidesByItsExitCode) {
  env_.set("PATH", bin_.string() + ":" + TAVRO_FAKE_NVIDIA_SMI_DIR);
  EXPECT_TRUE(gpu::check_nvidia_gpu());
  EXPECT_TRUE(gpu::detect_nvidia_gpu());
  env_.set("FAKE_NVIDIA_SMI_EXIT", "9");
  EXPECT_FALSE(gpu::check_nvidia_gpu());
}

TEST_F(SystemGpuMachine, WmicNamingAnNvidiaAdapterAnswersTrueWithoutNvidiaSmi) {
  add_wmic("PC,NVIDIA,2147483648,NVIDIA GeForce RTX 3070", "Name\r\nNVIDIA GeForce RTX 3070\r\n");
  EXPECT_TRUE(gpu::check_nvidia_gpu());
  EXPECT_EQ(system::inference_backend(gpu::check_nvidia_gpu()), "tensorrt");
  auto gpus = system::get_hardware_info().gpu;
  ASSERT_EQ(gpus.size(), 1u);
  EXPECT_EQ(gpus[0].vram_mb, 2048u);
}

TEST_F(SystemGpuMachine, WmicExitCodeIsIgnoredForTheNameQuery) {
  // Answers both queries alike and fails with 3. The spelling "nVidia" also shows that the match
  // ignores case.
  add_probe("wmic", "echo 'Name'; echo 'nVidia Quadro'; exit 3");
  EXPECT_TRUE(gpu::check_nvidia_gpu());
  EXPECT_TRUE(gpu::detect_gpus().empty());  // the listing needs exit code 0
}

TEST_F(SystemGpuMachine, PowershellIsOnlyAskedByTheFullProbe) {
  add_probe("powershell", "echo 'NVIDIA GeForce GTX 1080'");
  EXPECT_FALSE(gpu::check_nvidia_gpu());
  EXPECT_TRUE(gpu::detect_nvidia_gpu());
}

TEST_F(SystemGpuMachine, GpuMemoryFallsBackToTheFirstWmicAdapterOnly) {
  // The first adapter has no memory figure, so the query fails although the second one reports 4
  // GiB.
  add_wmic("PC,Intel,,Intel UHD\\r\\nPC,NVIDIA,4294967296,NVIDIA RTX", "");
  EXPECT_THROW(system::get_gpu_memory_info(), system::SystemError);

  add_wmic("PC,AMD,4294967296,Radeon\\r\\nPC,Intel,,Intel UHD", "");
  auto mem = system::get_gpu_memory_info();
  EXPECT_EQ(mem.total_mb, 4096u);
  // 4294967296 bytes are 4096 MB. The listing has no usage figure, so the whole amount counts as
  // available.
  EXPECT_EQ(mem.available_mb, 4096u);
  EXPECT_EQ(mem.vendor, "AMD");
}

// The fake library's own count of initialisations and shutdowns.
std::pair<int, int> nvml_counters() {
  // RTLD_NOLOAD asks for the copy already in the process, whose counters include past sessions,
  // and answers null if there is none; a normal load follows then.
  void* lib = dlopen(TAVRO_FAKE_NVML_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  if (!lib) lib = dlopen(TAVRO_FAKE_NVML_LIBRARY, RTLD_NOW);
  auto fn = reinterpret_cast<void (*)(int*, int*)>(dlsym(lib, "fake_nvml_counters"));
  int inits = 0, shutdowns = 0;
  fn(&inits, &shutdowns);
  return {inits, shutdowns};
}

class SystemNvml : public SystemGpuMachine {
 protected:
  void SetUp() override {
    // Runs first because it points the NVML variable at a missing file, which is overridden below.
    SystemGpuMachine::SetUp();
    // Keep the fake loaded for the whole test so that its counters survive each session.
    keep_ = dlopen(TAVRO_FAKE_NVML_LIBRARY, RTLD_NOW);
    ASSERT_NE(keep_, nullptr) << dlerror();
    env_.set("TAVRO_NVML_LIBRARY", TAVRO_FAKE_NVML_LIBRARY);
    add_wmic("PC,Intel,1048576,Intel UHD", "Intel UHD");
  }
  void TearDown() override { dlclose(keep_); }
  void* keep_ = nullptr;
};

TEST_F(SystemNvml, HardwareInfoListsNvmlDevicesAndNamesUnreadableOnes) {
  // Semicolons separate devices and commas their properties. The first has 25769803776 / 1048576 =
  // 24576 MB. The second has no name and is named after its index, 1. The third gives no handle
  // and is left out, so two remain.
  env_.set("FAKE_NVML_DEVICES", "name=NVIDIA GeForce RTX 4090,total=25769803776;total=8589934592;handle=fail,util=3");
  auto gpus = system::get_hardware_info().gpu;
  ASSERT_EQ(gpus.size(), 2u);
  EXPECT_EQ(gpus[0].name, "NVIDIA GeForce RTX 4090");
  EXPECT_EQ(gpus[0].vendor, "NVIDIA");
  EXPECT_EQ(gpus[0].vram_mb, 24576u);
  EXPECT_EQ(gpus[1].name, "NVIDIA GPU 1");
  EXPECT_EQ(gpus[1].vram_mb, 8192u);
  EXPECT_FALSE(wmic_ran());
}

TEST_F(SystemNvml, DeviceWithoutReadableMemoryHasNullVram) {
  env_.set("FAKE_NVML_DEVICES", "name=NVIDIA T4");
  auto gpus = system::get_hardware_info().gpu;
  ASSERT_EQ(gpus.size(), 1u);
  EXPECT_EQ(gpus[0].vram_mb, std::nullopt);
}

TEST_F(SystemNvml, NoUsableDeviceFallsBackToWmic) {
  for (const char* devices : {"", "handle=fail"}) {
    env_.set("FAKE_NVML_DEVICES", devices);
    auto gpus = system::get_hardware_info().gpu;
    ASSERT_EQ(gpus.size(), 1u) << devices;
    EXPECT_EQ(gpus[0].name, "Intel UHD");
  }
  // A readable device is listed here, so the failing initialisation alone explains the wmic
  // answer.
  env_.set("FAKE_NVML_DEVICES", "name=NVIDIA A100,total=1");
  env_.set("FAKE_NVML_INIT", "fail");
  EXPECT_EQ(system::get_hardware_info().gpu.at(0).name, "Intel UHD");
}

TEST_F(SystemNvml, GpuMemoryIsTotalMinusUsedOfDeviceZero) {
  // 12 GiB total, 1.5 GiB used, and a free figure that disagrees with both.
  env_.set("FAKE_NVML_DEVICES", "name=A,total=12884901888,used=1610612736,free=1048576;name=B,total=1");
  auto mem = system::get_gpu_memory_info();
  // 12884901888 bytes are 12288 MB and 1610612736 are 1536 MB, so 10752 MB are available. Using
  // the free figure would give 1 MB, and using device B a total of 0.
  EXPECT_EQ(mem.total_mb, 12288u);
  EXPECT_EQ(mem.available_mb, 10752u);
  EXPECT_EQ(mem.vendor, "NVIDIA");
}

TEST_F(SystemNvml, EverySessionIsShutDownAlsoAfterAFailedCall) {
  auto before = nvml_counters();
  env_.set("FAKE_NVML_DEVICES", "handle=fail");
  auto mem = system::get_gpu_memory_info();  // device 0 fails: wmic answers
  EXPECT_EQ(mem.vendor, "Intel");
  env_.set("FAKE_NVML_COUNT", "fail");
  system::get_hardware_info();
  auto after = nvml_counters();
  // The counters add up over the process, so the differences count: one session for the memory
  // query and one for the hardware listing, both closed despite the failure inside.
  EXPECT_EQ(after.first - before.first, 2);
  EXPECT_EQ(after.second - before.second, 2);
}

TEST_F(SystemNvml, SessionReportsWhyItCannotStart) {
  env_.set("FAKE_NVML_INIT", "fail");
  auto session = gpu::NvmlSession::open();
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(), "nvmlInit_v2 failed with NVML error code 9");
  env_.set("TAVRO_NVML_LIBRARY", (dir_ / "missing.so").string());
  session = gpu::NvmlSession::open();
  ASSERT_FALSE(session);
  // Finding the text at position 0 checks the prefix alone, since the loader's own message follows
  // and varies by system.
  EXPECT_EQ(session.error().rfind("could not load " + (dir_ / "missing.so").string() + ": ", 0), 0u);
}

}  // namespace
}  // namespace tavro
