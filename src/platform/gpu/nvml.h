// The NVIDIA Management Library, loaded at run time. Its absence is a normal case: every
// operation then answers an error text. The library is "libnvidia-ml.so.1" unless the
// environment variable TAVRO_NVML_LIBRARY names another file.
#pragma once

#include <tl/expected.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace tavro::gpu {

struct NvmlApi;  // the loaded library's entry points

struct NvmlMemory {
  std::uint64_t total = 0;
  std::uint64_t free = 0;
  std::uint64_t used = 0;
};

struct NvmlUtilization {
  unsigned gpu = 0;     // percent
  unsigned memory = 0;  // percent
};

// One device handle, valid while its session lives.
struct NvmlDevice {
  void* handle = nullptr;
};

// An initialised library: created by nvmlInit_v2, ended by nvmlShutdown when the session is
// destroyed. Sessions of several threads may exist at once; NVML counts them.
class NvmlSession {
 public:
  // Loads the library and initialises it; the error text tells which step failed.
  static tl::expected<std::unique_ptr<NvmlSession>, std::string> open();
  ~NvmlSession();
  NvmlSession(const NvmlSession&) = delete;
  NvmlSession& operator=(const NvmlSession&) = delete;

  tl::expected<unsigned, std::string> device_count() const;
  tl::expected<NvmlDevice, std::string> device(unsigned index) const;
  tl::expected<std::string, std::string> name(NvmlDevice device) const;
  tl::expected<NvmlMemory, std::string> memory(NvmlDevice device) const;
  tl::expected<unsigned, std::string> temperature(NvmlDevice device) const;  // GPU sensor, °C
  tl::expected<NvmlUtilization, std::string> utilization(NvmlDevice device) const;

 private:
  explicit NvmlSession(std::shared_ptr<NvmlApi> api) : api_(std::move(api)) {}
  std::shared_ptr<NvmlApi> api_;
};

// The file name the loader opens.
std::string nvml_library_name();

}  // namespace tavro::gpu