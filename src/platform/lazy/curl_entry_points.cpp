// libcurl's entry points, opened on the first call.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

#include "platform/lazy/lazy_library.h"

namespace {
tavro::lazy::LazyLibrary& curl_library() {
  static tavro::lazy::LazyLibrary library(TAVRO_CURL_SONAME);
  return library;
}
}  // namespace

TAVRO_LAZY_FORWARD(curl_library(), CURLcode, CURLE_FAILED_INIT, curl_global_init, (long flags), (flags))
TAVRO_LAZY_FORWARD(curl_library(), CURL*, nullptr, curl_easy_init, (void), ())
TAVRO_LAZY_FORWARD(curl_library(), CURLcode, CURLE_FAILED_INIT, curl_easy_perform, (CURL * handle), (handle))
TAVRO_LAZY_FORWARD(curl_library(), void, , curl_easy_cleanup, (CURL * handle), (handle))
TAVRO_LAZY_FORWARD(curl_library(), const char*, "libcurl is not available", curl_easy_strerror, (CURLcode code), (code))
TAVRO_LAZY_FORWARD(curl_library(), curl_slist*, nullptr, curl_slist_append, (curl_slist * list, const char* text),
                   (list, text))
TAVRO_LAZY_FORWARD(curl_library(), void, , curl_slist_free_all, (curl_slist * list), (list))
TAVRO_LAZY_FORWARD(curl_library(), CURLM*, nullptr, curl_multi_init, (void), ())
TAVRO_LAZY_FORWARD(curl_library(), CURLMcode, CURLM_INTERNAL_ERROR, curl_multi_add_handle, (CURLM * multi, CURL* handle),
                   (multi, handle))
TAVRO_LAZY_FORWARD(curl_library(), CURLMcode, CURLM_INTERNAL_ERROR, curl_multi_remove_handle,
                   (CURLM * multi, CURL* handle), (multi, handle))
TAVRO_LAZY_FORWARD(curl_library(), CURLMcode, CURLM_INTERNAL_ERROR, curl_multi_perform, (CURLM * multi, int* running),
                   (multi, running))
TAVRO_LAZY_FORWARD(curl_library(), CURLMcode, CURLM_INTERNAL_ERROR, curl_multi_poll,
                   (CURLM * multi, curl_waitfd* extra, unsigned count, int timeout_ms, int* ready),
                   (multi, extra, count, timeout_ms, ready))
TAVRO_LAZY_FORWARD(curl_library(), CURLMsg*, nullptr, curl_multi_info_read, (CURLM * multi, int* queued),
                   (multi, queued))
TAVRO_LAZY_FORWARD(curl_library(), CURLMcode, CURLM_INTERNAL_ERROR, curl_multi_cleanup, (CURLM * multi), (multi))

// The two variadic calls take exactly one value after the option. libcurl reads it by the option's
// type range, so the same is done here before passing it on.
// Their last named parameter is an enumeration, as libcurl's header declares it; clang warns that
// va_start on a parameter that default promotion widens is undefined, but the System V x86-64 and
// AArch64 ABIs pass it in a full register either way and va_start only needs its position.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif
extern "C" CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  using Setopt = CURLcode (*)(CURL*, CURLoption, ...);
  static const auto real = reinterpret_cast<Setopt>(curl_library().symbol("curl_easy_setopt"));
  if (!real) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT)
    result = real(handle, option, va_arg(args, long));
  else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB)
    result = real(handle, option, va_arg(args, curl_off_t));
  else
    result = real(handle, option, va_arg(args, void*));  // object, function and blob pointers
  va_end(args);
  return result;
}

extern "C" CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  using Getinfo = CURLcode (*)(CURL*, CURLINFO, ...);
  static const auto real = reinterpret_cast<Getinfo>(curl_library().symbol("curl_easy_getinfo"));
  if (!real) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  void* out = va_arg(args, void*);
  va_end(args);
  return real(handle, info, out);
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
