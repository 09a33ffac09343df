// The "TAVRO_*" environment overrides: one typed table naming each variable, its type and range.
// The application context reads them once at start-up (read_env_overrides); the few settings that
// deep layers consult read their one variable through the same table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::base {

enum class EnvVar {
  Shell,             // "http" starts the loopback test transport instead of the window
  ShellPort,         // the test transport's port, 0 to 65535 (0: any free port)
  ShellToken,        // the test transport's token, used when at least 16 characters long
  TestPanic,         // "context": the context build fails on request
  SmokeTest,         // "1": the window runs its smoke check and exits
  FrameProbe,        // "1": the window's page reports its frame rates on standard output (benchmarks)
  NativeHdrPreview,  // "1": notes the reserved native HDR preview
  PipelineDebug,     // "1" or "true" in any case: the pipeline keeps its parameter files
  GetPipUrl,         // where the pip bootstrap script is fetched from
  GetPipSha256,      // its expected digest
  CaBundle,          // a PEM file of certificate authorities every https client trusts besides the system's
  AssetHost,         // the runtime asset service's base address ("https://host[:port]")
  PackageIndexUrl,   // the Python package index the runtime's installer uses by default
  NvidiaIndexUrl,    // NVIDIA's Python package index
  PytorchCu124IndexUrl,  // the PyTorch wheel index for CUDA 12.4
  PytorchCpuIndexUrl,    // the PyTorch wheel index for CPU wheels
  VsspandrelArchiveUrl,  // the vs-spandrel source archive
  NvmlLibrary,       // the NVIDIA Management Library to load instead of the system one
  UpdaterEndpoint,   // the update service's address (https)
  UpdaterPubkey,     // the minisign public key updates must be signed with
  AnalyticsKey,      // the analytics service's project key; empty: analytics are off
  AnalyticsHost,     // the analytics service's https base address
  IntegrationPort,   // 0 to 65535 (0: any free port)
  PreviewPort,       // 0 to 65535 (0: any free port)
  LegacyBundleFallback,  // "1" or "true" in any case: the runtime install may use the legacy split bundle
  WebServiceUrl,     // the maker's web service base address for sign-in ("https://host[:port]")
  GithubOauthUrl,    // GitHub's OAuth base address (authorize endpoint)
  GoogleOauthUrl,    // Google's OAuth base address (authorize endpoint)
  GoogleTokenUrl,    // Google's OAuth token base address
  OauthFirstPort,    // the first of the five loopback sign-in callback ports, 1 to 65531
  GithubApiUrl,      // the GitHub REST API's base address the hub's listings read ("https://host[:port]")
  HuggingfaceUrl,    // the Hugging Face host's base address the hub's listings read ("https://host[:port]")
};

enum class EnvType {
  Text,      // any value; an empty one counts as absent
  Port,      // a decimal number in [min, max]; anything else counts as absent
  FlagOne,   // set when exactly "1"
  FlagTrue,  // set when "1" or "true" in any case
};

struct EnvRow {
  EnvVar var;
  const char* name;
  EnvType type;
  long min = 0;
  long max = 0;
};

// Every override, once.
const EnvRow& env_row(EnvVar var);

// The value as its row's type reads it, from the process environment now.
std::optional<std::string> env_text(EnvVar var);
std::optional<std::uint16_t> env_port(EnvVar var);
bool env_flag(EnvVar var);

// Reads a port value by the row's range: absent for an empty, non-numeric or out-of-range text.
std::optional<std::uint16_t> parse_port(std::string_view text, long min, long max);

// The overrides the start-up code and the services it builds need, read once.
struct EnvOverrides {
  std::optional<std::string> shell;
  std::optional<std::uint16_t> shell_port;
  std::optional<std::string> shell_token;
  std::optional<std::string> test_panic;
  std::optional<std::uint16_t> integration_port;
  std::optional<std::uint16_t> preview_port;

  bool http_shell() const { return shell && *shell == "http"; }
};
EnvOverrides read_env_overrides();

}  // namespace tavro::base
