// A stand-in for the user's default browser in sign-in tests: opening an address starts a GET on
// a thread of its own that follows the redirect chain (consent page, the maker's callback page,
// the loopback listener) and keeps the last page it got.
#pragma once

#include "commands/surface/shell_services.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavro::testing {

class FakeBrowser final : public surface::Opener {
 public:
  explicit FakeBrowser(std::string ca_file) : ca_file_(std::move(ca_file)) {}
  ~FakeBrowser() override;

  std::optional<std::string> open(const std::string& url) override;

  struct Visit {
    std::string url;
    long status = 0;
    std::string final_url;
    std::string body;
  };
  // Waits for every started visit to end and answers them.
  std::vector<Visit> finish();

  // Set to make open() fail with this text.
  std::optional<std::string> refuse;

 private:
  std::string ca_file_;
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::vector<Visit> visits_;
};

}  // namespace tavro::testing
