#include "app/window_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace tavro::app {

namespace {

void* load_entry(const char* symbol, std::string& error) {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    error = "cannot find the executable: " + ec.message();
    return nullptr;
  }
  const std::string file = (exe.parent_path() / kWindowModuleFile).string();
  // The module binds its own symbols at load (it is linked with -z now), so that a missing one
  // fails here rather than in the middle of the window; the toolkit's libraries bind theirs when
  // first called, as they do in any program linked with them.
  void* handle = ::dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    error = why ? why : file;
    return nullptr;
  }
  void* entry = ::dlsym(handle, symbol);
  if (!entry) {
    const char* why = ::dlerror();
    error = why ? why : symbol;
    return nullptr;
  }
  return entry;
}

}  // namespace

WindowEntry load_window_module(std::string& error) {
  return reinterpret_cast<WindowEntry>(load_entry(kWindowEntrySymbol, error));
}

NoticeEntry load_notice_entry(std::string& error) {
  return reinterpret_cast<NoticeEntry>(load_entry(kNoticeEntrySymbol, error));
}

}  // namespace tavro::app
