// A 200 MiB package from the loopback HTTPS host: the dependency download (libcurl, staged file,
// progress events) beside `curl` fetching the same file, the SHA-256 verification beside
// `sha256sum` and `openssl dgst -sha256` of the same file, and the unpack into the runtime folder. Each figure is the best
// of three runs; the ratios are the goals' form (throughput ours / curl, time ours / sha256sum).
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

namespace fs = std::filesystem;
using namespace tavro;

namespace {

constexpr std::size_t kSize = 200u << 20;
constexpr int kRuns = 3;

double best_seconds(const std::function<void()>& run) {
  double best = 1e9;
  for (int i = 0; i < kRuns; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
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
  double ours = best_seconds([&] {
    events = 0;
    staged = dependencies::download_dependencies(env, root, {"ai-models", 1, 1}, {d}, package_registry::CatalogTarget{}).at(d.id);
  });
  const fs::path curl_out = host.root() / "curl.out";
  double curl = best_seconds([&] {
    run_program({"curl", "-sS", "--fail", "--cacert", host.ca_file().string(), "-o", curl_out.string(), *d.download_url});
  });
  const std::string digest = dependencies::sha256_file_hex(staged.path, "", "");
  double verify = best_seconds([&] { dependencies::verify_artifact_checksum(staged.path, digest); });
  double sha256sum = best_seconds([&] { run_program({"sha256sum", staged.path.string()}); });
  double openssl = best_seconds([&] { run_program({"openssl", "dgst", "-sha256", staged.path.string()}); });
  const std::size_t download_events = events;
  double unpack = best_seconds([&] {
    fs::copy_file(staged.path, fs::path(staged.path).concat(".copy"), fs::copy_options::overwrite_existing);
    dependencies::StagedDownload copy = staged;
    copy.path = fs::path(staged.path).concat(".copy");
    dependencies::install_dependency_artifact(env, root, {"ai-models", 1, 1}, d, package_registry::CatalogTarget{}, copy);
  });

  std::printf("package: %.0f MiB from the loopback HTTPS host (best of %d)\n", mib, kRuns);
  std::printf("download   tavro %8.1f MiB/s   curl %8.1f MiB/s   throughput ratio %.2f (goal >= 0.9); %zu progress events\n",
              mib / ours, mib / curl, curl / ours, download_events);
  std::printf("verify     tavro %8.3f s       sha256sum %6.3f s   time ratio %.2f (goal <= 1.1)\n", verify, sha256sum,
              verify / sha256sum);
  std::printf("verify     tavro %8.3f s       openssl %8.3f s   time ratio %.2f (goal <= 1.0)\n", verify, openssl,
              verify / openssl);
  std::printf("unpack     tavro %8.3f s (%.1f MiB/s, copy of the staged file included)\n", unpack, mib / unpack);
  return 0;
}
