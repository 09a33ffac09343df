/*
 * Plays a browser with libcurl: open() starts a thread that fetches the address and returns at
 * once, without waiting for the page. The thread appends its visit when the transfer has ended, so
 * visits stand in order of completion. finish() joins the threads and returns the visits gathered
 * so far, earlier ones included. One mutex guards both lists.
 */
#include "accounts/fake_browser.h"

#include <curl/curl.h>

namespace tavro::testing {

namespace {

// libcurl hands over the body in pieces and aborts the transfer if the returned count differs from
// what it passed.
size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

// Destroying a thread that is still joinable would terminate the process.
FakeBrowser::~FakeBrowser() { finish(); }

std::optional<std::string> FakeBrowser::open(const std::string& url) {
  if (refuse) return refuse;
  std::lock_guard lock(mutex_);
  threads_.emplace_back([this, url] {
    Visit visit;
    visit.url = url;
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_CAINFO, ca_file_.c_str());
    // Keeps libcurl from using signals for timeouts, which is unsuitable with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &visit.body);
    curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &visit.status);
    char* last = nullptr;
    // The address belongs to the handle, so it is copied before the cleanup.
    curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &last);
    if (last) visit.final_url = last;
    curl_easy_cleanup(c);
    std::lock_guard inner(mutex_);
    visits_.push_back(std::move(visit));
  });
  return std::nullopt;
}

std::vector<FakeBrowser::Visit> FakeBrowser::finish() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    // The threads are taken out under the lock but joined without it: each needs the same mutex to
    // store its visit, and joining while holding it would deadlock.
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
  std::lock_guard lock(mutex_);
  return visits_;
}

}  // namespace tavro::testing
