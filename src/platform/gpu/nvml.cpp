/*
 * Loads the NVIDIA management library at run time, so the program also starts on machines without
 * it. load_api() opens the library and binds its functions into an NvmlApi, open() initialises it
 * and wraps it in a session, and the session's methods call through those pointers. Each turns a
 * non-zero return code into an error text naming the function. The library must stay loaded while
 * a session lives, which the shared NvmlApi ensures.
 */
#include "platform/gpu/nvml.h"
#include "base/env_overrides.h"

#include <dlfcn.h>

#include <cstdlib>
#include <type_traits>

namespace tavro::gpu {

// The library's own types, as its C interface lays them out (the entry points below take them).
using nvmlReturn_t = int;
using nvmlDevice_t = void*;
// The library writes into this through a pointer, so the order and types of the fields must match
// its own; changing them would mix up the numbers without any error.
struct nvmlMemory_t {
  unsigned long long total, free, used;
};
struct nvmlUtilization_t {
  unsigned int gpu, memory;
};

namespace {

constexpr int kNvmlTemperatureGpu = 0;
constexpr unsigned kNameBufferSize = 96;

std::string failure(const char* function, nvmlReturn_t code) {
  return std::string(function) + " failed with NVML error code " + std::to_string(code);
}

}  // namespace

// Owns the library handle together with the functions found in it. The pointers are dead once the
// destructor has closed the library, so none may be kept elsewhere.
struct NvmlApi {
  void* lib = nullptr;
  nvmlReturn_t (*init)() = nullptr;
  nvmlReturn_t (*shutdown)() = nullptr;
  nvmlReturn_t (*count)(unsigned*) = nullptr;
  nvmlReturn_t (*handle_by_index)(unsigned, nvmlDevice_t*) = nullptr;
  nvmlReturn_t (*name)(nvmlDevice_t, char*, unsigned) = nullptr;
  nvmlReturn_t (*memory)(nvmlDevice_t, nvmlMemory_t*) = nullptr;
  nvmlReturn_t (*temperature)(nvmlDevice_t, int, unsigned*) = nullptr;
  nvmlReturn_t (*utilization)(nvmlDevice_t, nvmlUtilization_t*) = nullptr;
  ~NvmlApi() {
    // Also covers a load that fails half-way: when load_api() returns an error, its NvmlApi goes
    // away and closes whatever was opened.
    if (lib) dlclose(lib);
  }
};

std::string nvml_library_name() {
  // The environment can name another library file; otherwise the system's loader looks for the
  // usual one.
  return base::env_text(base::EnvVar::NvmlLibrary).value_or("libnvidia-ml.so.1");
}

namespace {

tl::expected<std::shared_ptr<NvmlApi>, std::string> load_api() {
  auto api = std::make_shared<NvmlApi>();
  std::string file = nvml_library_name();
  // RTLD_NOW resolves the library's own references here, so a broken one fails now and not in the
  // middle of a later call. RTLD_LOCAL keeps its symbols from serving libraries loaded afterwards.
  api->lib = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!api->lib) {
    // dlerror() may return null, which must not be appended to a string.
    const char* why = dlerror();
    return tl::unexpected("could not load " + file + ": " + (why ? why : "unknown error"));
  }
  bool missing = false;
  std::string missing_name;
  // Takes the pointer's type from the field it fills, so each declaration in NvmlApi must match
  // the library's function; nothing checks this. Only the first missing symbol is kept for the
  // message.
  auto bind = [&](auto& fn, const char* symbol) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(api->lib, symbol));
    if (!fn && !missing) {
      missing = true;
      missing_name = symbol;
    }
  };
  bind(api->init, "nvmlInit_v2");
  bind(api->shutdown, "nvmlShutdown");
  bind(api->count, "nvmlDeviceGetCount_v2");
  bind(api->handle_by_index, "nvmlDeviceGetHandleByIndex_v2");
  bind(api->name, "nvmlDeviceGetName");
  bind(api->memory, "nvmlDeviceGetMemoryInfo");
  bind(api->temperature, "nvmlDeviceGetTemperature");
  bind(api->utilization, "nvmlDeviceGetUtilizationRates");
  if (missing) return tl::unexpected(file + " lacks the symbol " + missing_name);
  return api;
}

}  // namespace

tl::expected<std::unique_ptr<NvmlSession>, std::string> NvmlSession::open() {
  auto api = load_api();
  if (!api) return tl::unexpected(api.error());
  // The session is made only after a successful init, so every shutdown in its destructor is
  // paired with one.
  if (nvmlReturn_t rc = (*api)->init(); rc != 0) return tl::unexpected(failure("nvmlInit_v2", rc));
  return std::unique_ptr<NvmlSession>(new NvmlSession(std::move(*api)));
}

// The destructor's body runs before api_ is released, so the library is still loaded for this
// call.
NvmlSession::~NvmlSession() { api_->shutdown(); }

tl::expected<unsigned, std::string> NvmlSession::device_count() const {
  unsigned n = 0;
  if (nvmlReturn_t rc = api_->count(&n); rc != 0) return tl::unexpected(failure("nvmlDeviceGetCount_v2", rc));
  return n;
}

tl::expected<NvmlDevice, std::string> NvmlSession::device(unsigned index) const {
  nvmlDevice_t h = nullptr;
  if (nvmlReturn_t rc = api_->handle_by_index(index, &h); rc != 0)
    return tl::unexpected(failure("nvmlDeviceGetHandleByIndex_v2", rc));
  // The handle is the library's own and is meant for use with this session while it is open.
  return NvmlDevice{h};
}

tl::expected<std::string, std::string> NvmlSession::name(NvmlDevice device) const {
  char buf[kNameBufferSize] = {};
  if (nvmlReturn_t rc = api_->name(device.handle, buf, kNameBufferSize); rc != 0)
    return tl::unexpected(failure("nvmlDeviceGetName", rc));
  // Ensures a closing zero even if the library filled the whole buffer; a longer name is cut to 95
  // characters.
  buf[kNameBufferSize - 1] = '\0';
  return std::string(buf);
}

tl::expected<NvmlMemory, std::string> NvmlSession::memory(NvmlDevice device) const {
  nvmlMemory_t m{};
  if (nvmlReturn_t rc = api_->memory(device.handle, &m); rc != 0)
    return tl::unexpected(failure("nvmlDeviceGetMemoryInfo", rc));
  // Filled by position, so this order has to follow the fields of NvmlMemory.
  return NvmlMemory{m.total, m.free, m.used};
}

tl::expected<unsigned, std::string> NvmlSession::temperature(NvmlDevice device) const {
  unsigned t = 0;
  if (nvmlReturn_t rc = api_->temperature(device.handle, kNvmlTemperatureGpu, &t); rc != 0)
    return tl::unexpected(failure("nvmlDeviceGetTemperature", rc));
  return t;
}

tl::expected<NvmlUtilization, std::string> NvmlSession::utilization(NvmlDevice device) const {
  nvmlUtilization_t u{};
  if (nvmlReturn_t rc = api_->utilization(device.handle, &u); rc != 0)
    return tl::unexpected(failure("nvmlDeviceGetUtilizationRates", rc));
  return NvmlUtilization{u.gpu, u.memory};
}

}  // namespace tavro::gpu
