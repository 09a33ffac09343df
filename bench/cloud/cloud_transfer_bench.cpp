// A 1 GiB file through the presigned transfers and the hash, each beside a baseline measured in
// the same run over interleaved rounds (median, minimum, maximum):
//   upload     r2_stream_put_presigned  beside  curl -T (the same PUT)
//   download   r2_stream_get_presigned  beside  curl -o followed by `sync FILE` (the same work: our
//                                               download flushes its file to the disk before the
//                                               rename), and beside curl -o alone
//   hash       hash_file_sha256         beside  sha256sum, and beside `openssl dgst -sha256` (the same
//                                               library, with its SHA-NI path where the CPU has it)
// Within a round the two sides of a pair take turns at going first, and the file both sides read
// is read once before the pair (see warm()); besides the ratio of the medians, each pair prints
// the median of its rounds' own ratios, which a machine whose load changes between rounds moves
// less. The object store is the tests' loopback HTTPS host (uploads are read whole and dropped).
// Peak resident memory is the high-water mark of this process during our transfer (reset before
// it) and of the curl process for the baseline. The source file is sparse (1 GiB of zeros that
// take no disk); every file made here is removed at the end. Every round checks what arrived:
// each upload whole at the host, each downloaded file 1 GiB, and in the first round the SHA-256 of
// both downloads against the object's.
#include "core/cloud_transfer/file_sha256.h"
#include "core/cloud_transfer/presigned_download.h"
#include "core/cloud_transfer/presigned_upload.h"
#include "support/https_host.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace tavro;

namespace {

constexpr std::uint64_t kSize = 1ull << 30;
// TAVRO_BENCH_ROUNDS overrides the number of rounds (a quicker look on a busy machine).
const int kRounds = std::getenv("TAVRO_BENCH_ROUNDS") ? std::max(1, std::atoi(std::getenv("TAVRO_BENCH_ROUNDS"))) : 3;

struct Sample {
  double seconds = 0;
  double peak_mib = 0;
};

struct Series {
  std::vector<Sample> samples;
  Sample median() const {
    std::vector<double> s, m;
    for (const auto& x : samples) s.push_back(x.seconds), m.push_back(x.peak_mib);
    std::sort(s.begin(), s.end());
    std::sort(m.begin(), m.end());
    return {s[s.size() / 2], m[m.size() / 2]};
  }
  double min() const {
    double v = 1e18;
    for (const auto& x : samples) v = std::min(v, x.seconds);
    return v;
  }
  double max() const {
    double v = 0;
    for (const auto& x : samples) v = std::max(v, x.seconds);
    return v;
  }
};

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// VmHWM of this process in MiB.
double own_peak_mib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

void reset_own_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

Sample in_process(const std::function<void()>& body) {
  reset_own_peak();
  const double t0 = now_seconds();
  body();
  return {now_seconds() - t0, own_peak_mib()};
}

// Runs a program (no shell) and answers its wall time and peak resident memory.
Sample program(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const double t0 = now_seconds();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double seconds = now_seconds() - t0;
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0]);
    std::exit(1);
  }
  return {seconds, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// Reads a file once, so that what follows reads it from the page cache.
void warm(const fs::path& file) {
  std::vector<char> block(1 << 20);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  while (::read(fd, block.data(), block.size()) > 0) {
  }
  ::close(fd);
}

// The spread of a series: (maximum - minimum) / median, in per cent.
double spread(const Series& s) { return (s.max() - s.min()) / s.median().seconds * 100.0; }

// The ratio of each round's pair (the two sides ran one after the other, under the same load):
// median, minimum and maximum.
struct RoundRatios {
  double median = 0, min = 0, max = 0;
};
RoundRatios round_ratios(const Series& ours, const Series& base, bool throughput) {
  std::vector<double> r;
  for (std::size_t i = 0; i < ours.samples.size() && i < base.samples.size(); ++i) {
    const double o = ours.samples[i].seconds, b = base.samples[i].seconds;
    r.push_back(throughput ? b / o : o / b);
  }
  std::sort(r.begin(), r.end());
  return {r[r.size() / 2], r.front(), r.back()};
}

// `goal` ends the row: the figure's goal, or why a row is shown for reference only.
void print_pair(const char* what, const Series& ours, const char* base_name, const Series& base, bool throughput,
                const char* goal) {
  const double mib = static_cast<double>(kSize) / (1 << 20);
  const Sample o = ours.median(), b = base.median();
  const RoundRatios rr = round_ratios(ours, base, throughput);
  if (throughput)
    std::printf("%-9s tavro %7.1f MiB/s (%.2f-%.2f s, spread %.0f%%) peak RSS %6.1f MiB | %-22s %7.1f MiB/s (%.2f-%.2f s, "
                "spread %.0f%%) peak RSS %6.1f MiB | throughput ratio %.2f, per round %.2f (%.2f-%.2f) (%s)\n",
                what, mib / o.seconds, ours.min(), ours.max(), spread(ours), o.peak_mib, base_name, mib / b.seconds, base.min(),
                base.max(), spread(base), b.peak_mib, b.seconds / o.seconds, rr.median, rr.min, rr.max, goal);
  else
    std::printf("%-9s tavro %7.3f s (%.3f-%.3f) | %-9s %7.3f s (%.3f-%.3f) | time ratio %.2f, per round %.2f (%.2f-%.2f) (%s)\n",
                what, o.seconds, ours.min(), ours.max(), base_name, b.seconds, base.min(), base.max(), o.seconds / b.seconds,
                rr.median, rr.min, rr.max, goal);
}

}  // namespace

int main() {
  testing::HttpsHost host;
  const fs::path work = host.root().parent_path() / ("tavro-cloud-bench-" + std::to_string(::getpid()));
  fs::create_directories(work);
  // The object to download lies in the host's root, the file to upload and hash beside it: both
  // sparse.
  const fs::path object = host.root() / "bucket" / "object.bin";
  const fs::path source = work / "source.bin";
  fs::create_directories(object.parent_path());
  for (const fs::path& p : {object, source}) {
    std::ofstream(p, std::ios::binary).close();
    fs::resize_file(p, kSize);
  }
  host.set_rules(R"({"/upload*": {"discard": true}})");
  const std::string query = "?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Signature=0123456789abcdef";
  cloud_transfer::TransferSettings settings;
  settings.ca_bundle = host.ca_file().string();
  const std::string ca = host.ca_file().string();
  const fs::path ours_dest = work / "ours.bin";
  const fs::path curl_dest = work / "curl.bin";

  Series up, up_curl, down, down_curl, down_curl_sync, hash, hash_base, hash_openssl;
  std::string digest;
  const std::string object_digest = cloud_transfer::hash_file_sha256(object.string());
  bool downloads_whole = true;
  auto check_download = [&](const fs::path& file, bool hash) {
    std::error_code ec;
    const bool whole = fs::file_size(file, ec) == kSize && !ec && (!hash || cloud_transfer::hash_file_sha256(file.string()) == object_digest);
    if (!whole) std::fprintf(stderr, "download %s is not the object\n", file.c_str());
    downloads_whole = downloads_whole && whole;
    fs::remove(file);
  };
  // Each pair runs in turn order, ours first in even rounds and the baseline first in odd ones.
  auto in_turn = [](int round, const std::function<void()>& ours, const std::function<void()>& base) {
    if (round % 2 == 0) ours(), base();
    else base(), ours();
  };
  for (int round = 0; round < kRounds; ++round) {
    // The first read of a sparse file fills the page cache with zeroed pages, which costs several
    // times a read from the cache on this machine: both files are read once before each pair, so
    // that neither side pays for it.
    warm(source);
    in_turn(
        round,
        [&] {
          up.samples.push_back(in_process([&] {
            cloud_transfer::r2_stream_put_presigned({host.url("/upload/ours" + query), source.string(), "application/octet-stream"}, settings);
          }));
        },
        [&] {
          up_curl.samples.push_back(program({"curl", "-sS", "--fail", "--cacert", ca, "-H", "Expect:", "-H",
                                             "Content-Type: application/octet-stream", "-T", source.string(),
                                             host.url("/upload/curl" + query)}));
        });
    const std::vector<std::string> curl_get = {"curl", "-sS", "--fail", "--cacert", ca, "-o", curl_dest.string(),
                                               host.url("/bucket/object.bin" + query)};
    warm(object);
    in_turn(
        round,
        [&] {
          down.samples.push_back(in_process([&] {
            cloud_transfer::r2_stream_get_presigned({host.url("/bucket/object.bin" + query), ours_dest.string()}, settings);
          }));
          check_download(ours_dest, round == 0);
        },
        [&] {
          down_curl.samples.push_back(program(curl_get));
          check_download(curl_dest, round == 0);
        });
    warm(object);
    {
      const Sample get = program(curl_get);
      const Sample flush = program({"sync", curl_dest.string()});
      down_curl_sync.samples.push_back({get.seconds + flush.seconds, std::max(get.peak_mib, flush.peak_mib)});
    }
    check_download(curl_dest, false);
    warm(source);
    in_turn(
        round, [&] { hash.samples.push_back(in_process([&] { digest = cloud_transfer::hash_file_sha256(source.string()); })); },
        [&] {
          hash_base.samples.push_back(program({"sha256sum", source.string()}));
          hash_openssl.samples.push_back(program({"openssl", "dgst", "-sha256", source.string()}));
        });
    std::fprintf(stderr, "round %d of %d done\n", round + 1, kRounds);
  }
  bool complete = true;
  for (const auto& put : host.puts()) complete = complete && put.complete && put.size == kSize;

  std::printf("1 GiB through the loopback HTTPS host, median of %d interleaved rounds (minimum-maximum)\n", kRounds);
  print_pair("upload", up, "curl -T", up_curl, true, "goal >= 0.9");
  // The application flushes a download to disk before it reports it done; curl alone does not.
  print_pair("download", down, "curl -o, then sync FILE", down_curl_sync, true, "goal >= 0.9");
  print_pair("download", down, "curl -o (no flush)", down_curl, true, "for reference: curl leaves its file unflushed");
  print_pair("hash", hash, "sha256sum", hash_base, false, "goal <= 1.1");
  print_pair("hash", hash, "openssl dgst -sha256", hash_openssl, false, "goal <= 1.0");
  std::printf("uploads received whole: %s; downloads whole: %s; digest %s\n", complete ? "yes" : "NO",
              downloads_whole ? "yes" : "NO", digest.c_str());

  fs::remove_all(work);
  fs::remove(object);
  return complete && downloads_whole ? 0 : 1;
}
