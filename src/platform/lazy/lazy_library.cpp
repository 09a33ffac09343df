/*
 * Opens a shared library at the first symbol lookup and finds functions in it. Concurrent first
 * callers share one attempt, and a failed open stays null without a retry.
 */
#include "platform/lazy/lazy_library.h"

#include <dlfcn.h>
#include <spdlog/spdlog.h>

namespace tavro::lazy {

void* LazyLibrary::handle() {
  std::call_once(opened_, [this] {
    handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* why = dlerror();
      spdlog::error("Could not load {}: {}", soname_, why ? why : "unknown error");
    }
  });
  return handle_;
}

void* LazyLibrary::symbol(const char* name) {
  void* library = handle();
  if (!library) return nullptr;
  dlerror();
  // Searching through the handle matters: the program's own forwarders carry the same names.
  void* address = dlsym(library, name);
  if (!address) spdlog::error("{} has no symbol {}", soname_, name);
  return address;
}

}  // namespace tavro::lazy
