// A 200 MiB package from the loopback HTTPS host: the dependency download (libcurl, staged file
// flushed to the disk, progress events) beside `curl` fetching the same file and `sync` flushing it,
// so both sides do the same work; the SHA-256 verification beside `sha256sum` and
// `openssl dgst -sha256` of the same file; and the unpack into the runtime folder. The two sides of
// each figure run in interleaved rounds, the side that goes first alternating; each side prints its
// median with the fastest and slowest round. The ratios are the goals' form (throughput ours / curl,
// time ours / sha256sum).
#include "core/dependencies/artifact_download.h"
#include "core/dependencies/artifact_installer.h"
#include "platform/process/run_to_completion.h"
#include "support/https_host.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tavro;

namespace {

constexpr std::size_t kSize = 200u << 20;
constexpr int kRounds = 5;

double seconds_of(const std::function<void()>& run) {
  auto t0 = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Each side's round times, in seconds.
struct Sides {
  std::vector<double> ours, base;
};

Sides interleave(const std::function<void()>& ours, const std::function<void()>& base) {
  Sides s;
  for (int i = 0; i < kRounds; ++i) {
    if (i % 2 == 0) {
      s.ours.push_back(seconds_of(ours));
      s.base.push_back(seconds_of(base));
    } else {
      s.base.push_back(seconds_of(base));
      s.ours.push_back(seconds_of(ours));
    }
  }
  return s;
}

double median(std::vector<double> xs) {
  std::sort(xs.begin(), xs.end());
  const std::size_t m = xs.size() / 2;
  return xs.size() % 2 ? xs[m] : (xs[m - 1] + xs[m]) / 2;
}

// "median (min a, max b)" of one side, as seconds or, given a size, as MiB/s.
std::string side_text(const std::vector<double>& xs, double mib = 0) {
  const auto [lo, hi] = std::minmax_element(xs.begin(), xs.end());
  char text[96];
  if (mib > 0)
    std::snprintf(text, sizeof text, "%7.1f MiB/s (min %.1f, max %.1f)", mib / median(xs), mib / *hi, mib / *lo);
  else
    std::snprintf(text, sizeof text, "%7.3f s (min %.3f, max %.3f)", median(xs), *lo, *hi);
  return text;
}

// An uncompressed tar holding one 200 MiB file of random bytes (a model pack's shape).
void write_package(const fs::path& path) {
  std::string data(kSize, '\0');
  std::mt19937_64 random(42);
  for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
    auto v = random();
    std::memcpy(&data[i], &v, 8);
  }
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_open_filename(a, path.c_str());
  archive_entry* e = archive_entry_new();
  archive_entry_set_pathname(e, "model.onnx");
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_perm(e, 0644);
  archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
  archive_write_header(a, e);
  archive_write_data(a, data.data(), data.size());
  archive_entry_free(e);
  archive_write_close(a);
  archive_write_free(a);
}

void run_program(std::vector<std::string> args) {
  process::ChildCommand command(args.front());
  args.erase(args.begin());
  command.args(args);
  auto out = process::run_to_completion(std::move(command));
  if (!out.status.success()) {
    std::fprintf(stderr, "%s failed: %s\n", command.program().c_str(), out.err.c_str());
    std::exit(1);
  }
}

}  // namespace

int main() {
  testing::HttpsHost host;
  const fs::path asset = host.asset_path("models-v0.1.0", "models-bench.tar.gz");
  fs::create_directories(asset.parent_path());
  write_package(asset);
  const double mib = static_cast<double>(fs::file_size(asset)) / (1 << 20);

  const fs::path work = host.root() / "work";
  dependencies::DependencyEnvironment env;
  env.folders.local_data_dir = work;
  env.ca_bundle = host.ca_file().string();
  std::size_t events = 0;
  env.emit = [&events](const dependencies::DependencyInstallProgress&) { ++events; };
  package_registry::DependencyDef d;
  d.id = "models-bench";
  d.display_name = "bench";
  d.package_name = "models-bench";
  d.version = "1";
  d.dependency_type = types::DependencyType::Model;
  d.download_url = host.asset_url("models-v0.1.0", "models-bench.tar.gz");
  d.target_subdir = "models/bench";
  const fs::path root = env.external_root();
  fs::create_directories(root);

  dependencies::StagedDownload staged;
  const fs::path curl_out = host.root() / "curl.out";
  const Sides download = interleave(
      [&] {
        events = 0;
        staged = dependencies::download_dependencies(env, root, {"ai-models", 1, 1}, {d}, package_registry::CatalogTarget{})
                     .at(d.id);
      },
      [&] {
        run_program({"curl", "-sS", "--fail", "--cacert", host.ca_file().string(), "-o", curl_out.string(), *d.download_url});
        run_program({"sync", curl_out.string()});
      });
  const std::size_t download_events = events;
  const std::string digest = dependencies::sha256_file_hex(staged.path, "", "");
  const auto verify = [&] { dependencies::verify_artifact_checksum(staged.path, digest); };
  const Sides sha256sum = interleave(verify, [&] { run_program({"sha256sum", staged.path.string()}); });
  const Sides openssl = interleave(verify, [&] { run_program({"openssl", "dgst", "-sha256", staged.path.string()}); });
  std::vector<double> unpack;
  for (int i = 0; i < kRounds; ++i)
    unpack.push_back(seconds_of([&] {
      fs::copy_file(staged.path, fs::path(staged.path).concat(".copy"), fs::copy_options::overwrite_existing);
      dependencies::StagedDownload copy = staged;
      copy.path = fs::path(staged.path).concat(".copy");
      dependencies::install_dependency_artifact(env, root, {"ai-models", 1, 1}, d, package_registry::CatalogTarget{}, copy);
    }));

  std::printf("package: %.0f MiB from the loopback HTTPS host (%d interleaved rounds)\n", mib, kRounds);
  std::printf("download   tavro %s   curl + sync %s   throughput ratio %.2f (goal >= 0.9); %zu progress events\n",
              side_text(download.ours, mib).c_str(), side_text(download.base, mib).c_str(),
              median(download.base) / median(download.ours), download_events);
  std::printf("verify     tavro %s   sha256sum %s   time ratio %.2f (goal <= 1.1)\n", side_text(sha256sum.ours).c_str(),
              side_text(sha256sum.base).c_str(), median(sha256sum.ours) / median(sha256sum.base));
  std::printf("verify     tavro %s   openssl %s   time ratio %.2f (goal <= 1.0)\n", side_text(openssl.ours).c_str(),
              side_text(openssl.base).c_str(), median(openssl.ours) / median(openssl.base));
  std::printf("unpack     tavro %s (%.1f MiB/s, copy of the staged file included)\n", side_text(unpack).c_str(),
              mib / median(unpack));
  return 0;
}
