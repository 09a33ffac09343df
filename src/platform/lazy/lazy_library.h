#pragma once

#include <mutex>

namespace tavro::lazy {

// A shared library that is opened on first use rather than by the loader at start-up, so that the
// command line and the page transport do not pay for network, archive and keyring libraries they
// may never call. The files beside this one define the libraries' C entry points with the same
// names and signatures; each forwards to the real one, found here.
class LazyLibrary {
 public:
  explicit LazyLibrary(const char* soname) : soname_(soname) {}
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // The address of `name` in the library, or null when the library cannot be opened or lacks the
  // symbol; either is logged once with the loader's reason.
  void* symbol(const char* name);

 private:
  void* handle();

  const char* soname_;
  std::once_flag opened_;
  void* handle_ = nullptr;
};

}  // namespace tavro::lazy
#define TAVRO_LAZY_NAME2(x) #x
// The symbol's name after macro expansion (some libraries rename their entry points by version).
#define TAVRO_LAZY_NAME(x) TAVRO_LAZY_NAME2(x)

// Defines entry point `name` of `library` (an expression yielding a LazyLibrary&): it looks the real
// function up once and calls it with `args`, or returns `fallback` when the library is missing.
#define TAVRO_LAZY_FORWARD(library, ret, fallback, name, params, args)                              \
  extern "C" ret name params {                                                                       \
    static const auto real = reinterpret_cast<ret(*) params>((library).symbol(TAVRO_LAZY_NAME(name))); \
    if (!real) {                                                                                     \
      return fallback;                                                                               \
    }                                                                                                \
    return real args;                                                                                \
  }
