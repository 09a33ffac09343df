// A loopback HTTPS host for tests that download: a child process running tests/support/https_host.py
// with a certificate authority made for this run. The host serves files and folders from a root
// folder the test fills, the runtime asset endpoint, a PEP 503 simple index of ROOT/packages,
// and, by rule, redirects, chunked, slow and half-way-failing replies; it counts requests and
// the peak of concurrent ones. See the script's header for every route and rule.
//
//   tavro::testing::HttpsHost host;                       // starts it, waits for its ready line
//   host.put_file("external-bundle/runtime-assets-v0.1.0/x.tar.gz", bytes);
//   host.set_rules(R"({"/slow": {"chunkDelayMs": 50}})");
//   download(host.url("/api/external-bundle?mode=asset&tag=runtime-assets-v0.1.0&asset=x.tar.gz"),
//            host.ca_file());
//   host.stats().max_concurrent;
//
// The child ends with the object, and on its own when the test process dies (it watches its
// standard input). Nothing here starts a shell.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavro::testing {

struct HttpsHostStats {
  int requests = 0;
  int active = 0;
  int max_concurrent = 0;
  std::vector<std::string> targets;  // request targets in arrival order
  // The header lines of each GET, in arrival order, each in the order it was sent.
  std::vector<std::vector<std::pair<std::string, std::string>>> headers;
};

struct HttpsHostPost {
  std::string target;
  std::string content_type;
  std::string body;
};

// One PUT the host received (an object store's presigned upload).
struct HttpsHostPut {
  std::string target;
  std::optional<std::string> content_type;
  std::optional<std::string> content_length;
  std::optional<std::string> transfer_encoding;
  std::vector<std::string> headers;  // every request header name, lower case, sorted
  std::uint64_t size = 0;            // body bytes received
  std::string sha256;                // of the body, once complete
  bool complete = false;             // the whole body arrived
};

class HttpsHost {
 public:
  // Starts the host on a fresh temporary root folder, or on `root` when given (created if missing).
  explicit HttpsHost(std::filesystem::path root = {});
  ~HttpsHost();
  HttpsHost(const HttpsHost&) = delete;
  HttpsHost& operator=(const HttpsHost&) = delete;

  unsigned short port() const { return port_; }
  unsigned short http_port() const { return http_port_; }
  // The PEM file of the run's certificate authority.
  const std::filesystem::path& ca_file() const { return ca_file_; }
  const std::filesystem::path& root() const { return root_; }

  // "https://127.0.0.1:<port>" followed by the target; `http_url` the same on the plain port.
  std::string url(std::string_view target = "") const;
  std::string http_url(std::string_view target = "") const;
  // The runtime asset address for a release tag and asset, and the path it is served from.
  std::string asset_url(std::string_view tag, std::string_view asset) const;
  std::filesystem::path asset_path(std::string_view tag, std::string_view asset) const;

  // Writes ROOT/<relative> (parents created) and answers its path.
  std::filesystem::path put_file(const std::filesystem::path& relative, std::string_view bytes) const;

  // Replaces the rules (a JSON object, see the script); throws on a refusal.
  void set_rules(const std::string& json) const;
  HttpsHostStats stats() const;
  void reset_stats() const;
  // The POST requests received (other than the host's own control ones), in arrival order.
  std::vector<HttpsHostPost> posts() const;
  // The PUT requests received, in arrival order.
  std::vector<HttpsHostPut> puts() const;

  // One request to the host's control routes ("/__host/..."): answers the body of a 200 answer,
  // throws otherwise. The sign-in services are configured through "/__host/sign-in".
  std::string control(const std::string& method, const std::string& target, const std::string& body) const;

 private:
  void stop();

  std::filesystem::path root_;
  bool own_root_ = false;
  std::filesystem::path ca_file_;
  unsigned short port_ = 0;
  unsigned short http_port_ = 0;
  int pid_ = -1;
  int stdin_fd_ = -1;
};

}  // namespace tavro::testing
