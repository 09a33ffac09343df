// Stand-in NVML. The environment is read on every call, so a test can change the machine
// between calls:
//   FAKE_NVML_INIT=fail         nvmlInit_v2 fails (code 9, driver not loaded)
//   FAKE_NVML_COUNT=fail        nvmlDeviceGetCount_v2 fails
//   FAKE_NVML_DEVICES=<d>;<d>   one entry per device, each a comma list of key=value:
//       handle=fail, name=<text>, total=<bytes>, used=<bytes>, free=<bytes>, util=<percent>,
//       temp=<°C>. A reading whose key is missing fails.
// fake_nvml_counters reports how often the library was initialised and shut down.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Exports C functions under NVML's names that answer from environment variables instead of a
// driver. A device query turns its handle back into an index, parses the device list afresh and
// looks up its key in that device's map, so a handle holds no data of its own. The two atomic
// counters are the only state kept between calls, and no query consults them. C linkage and
// default visibility keep the plain names findable in the built library, even when it is compiled
// with hidden visibility.
#define FAKE_NVML_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kSuccess = 0;
constexpr int kInvalidArgument = 2;
constexpr int kNotSupported = 3;
constexpr int kDriverNotLoaded = 9;
constexpr int kUnknown = 999;

std::atomic<int> inits{0};
std::atomic<int> shutdowns{0};

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Empty input gives no pieces, but a separator always starts another one: "a;b" gives two and "a;"
// gives "a" and "". A trailing semicolon in the device list therefore adds a device without
// readings.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  std::size_t start = 0;
  while (true) {
    auto pos = s.find(sep, start);
    out.push_back(s.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
    if (pos == std::string::npos) return out;
    start = pos + 1;
  }
}

std::vector<std::map<std::string, std::string>> devices() {
  std::vector<std::map<std::string, std::string>> out;
  for (const auto& spec : split(env("FAKE_NVML_DEVICES"), ';')) {
    std::map<std::string, std::string> d;
    for (const auto& kv : split(spec, ',')) {
      auto eq = kv.find('=');
      // Only the first '=' separates, so "name=A=B" stores "A=B". An entry without '=' is dropped,
      // and a repeated key keeps its last value.
      if (eq != std::string::npos) d[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    out.push_back(std::move(d));
  }
  return out;
}

// Handles are the device index plus one, so that no handle is null.
bool device_of(void* handle, std::map<std::string, std::string>& out) {
  auto index = reinterpret_cast<std::uintptr_t>(handle);
  auto all = devices();
  // With two devices, handles 1 and 2 pass while 0 and 3 fail. The check uses the current list, so
  // an older handle fails once the list has shrunk below it.
  if (index == 0 || index > all.size()) return false;
  out = all[index - 1];
  return true;
}

struct Memory {
  // The caller passes NVML's own struct, so the field order must match it: free comes before used.
  unsigned long long total, free, used;
};
struct Utilization {
  unsigned int gpu, memory;
};

}  // namespace

FAKE_NVML_EXPORT int nvmlInit_v2() {
  if (env("FAKE_NVML_INIT") == "fail") return kDriverNotLoaded;
  ++inits;
  return kSuccess;
}

FAKE_NVML_EXPORT int nvmlShutdown() {
  ++shutdowns;
  return kSuccess;
}

FAKE_NVML_EXPORT int nvmlDeviceGetCount_v2(unsigned int* count) {
  if (env("FAKE_NVML_COUNT") == "fail") return kUnknown;
  *count = static_cast<unsigned int>(devices().size());
  return kSuccess;
}

FAKE_NVML_EXPORT int nvmlDeviceGetHandleByIndex_v2(unsigned int index, void** handle) {
  auto all = devices();
  // The range check must come first. Indexing a missing "handle" key inserts an empty string, but
  // only into this call's local copy.
  if (index >= all.size() || all[index]["handle"] == "fail") return kInvalidArgument;
  *handle = reinterpret_cast<void*>(static_cast<std::uintptr_t>(index) + 1);
  return kSuccess;
}

FAKE_NVML_EXPORT int nvmlDeviceGetName(void* handle, char* name, unsigned int length) {
  std::map<std::string, std::string> d;
  // device_of fills d, so it has to run before the key is looked up.
  if (!device_of(handle, d) || !d.count("name")) return kNotSupported;
  std::strncpy(name, d["name"].c_str(), length);
  return kSuccess;
}

FAKE_NVML_EXPORT int nvmlDeviceGetMemoryInfo(void* handle, Memory* memory) {
  std::map<std::string, std::string> d;
  if (!device_of(handle, d) || !d.count("total")) return kNotSupported;
  memory->total = std::stoull(d["total"]);
  memory->used = d.count("used") ? std::stoull(d["used"]) : 0;
  // With total=1000 and used=300, a missing free becomes 700; a given free is reported unchanged.
  memory->free = d.count("free") ? std::stoull(d["free"]) : memory->total - memory->used;
  return kSuccess;
}

FAKE_NVML_EXPORT int nvmlDeviceGetTemperature(void* handle, int sensor, unsigned int* temp) {
  std::map<std::string, std::string> d;
  if (sensor != 0 || !device_of(handle, d) || !d.count("temp")) return kNotSupported;
  *temp = static_cast<unsigned int>(std::stoul(d["temp"]));
  return kSuccess;
}

FAKE_NVML_EXPORT int nvmlDeviceGetUtilizationRates(void* handle, Utilization* util) {
  std::map<std::string, std::string> d;
  if (!device_of(handle, d) || !d.count("util")) return kNotSupported;
  util->gpu = static_cast<unsigned int>(std::stoul(d["util"]));
  util->memory = 0;
  return kSuccess;
}

FAKE_NVML_EXPORT void fake_nvml_counters(int* init_count, int* shutdown_count) {
  *init_count = inits.load();
  *shutdown_count = shutdowns.load();
}
