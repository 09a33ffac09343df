/*
 * Reads typed settings from the process environment through one constant table that maps each
 * enumerator to a name, a type and, for ports, a range. The readers call getenv anew each time, so
 * nothing is cached between calls. An unset variable reads as absent or false, and so does a value
 * its reader refuses. For start-up, six of the settings are gathered into one struct.
 */
#include "base/env_overrides.h"

#include "base/text/ascii.h"

#include <charconv>
#include <cstdlib>
#include <iostream>

namespace tavro::base {

namespace {

// A new enumerator needs a row here, or its first lookup aborts the process. OauthFirstPort stops
// at 65531 because five ports counted from there end at 65535.
constexpr EnvRow kRows[] = {
    {EnvVar::Shell, "TAVRO_SHELL", EnvType::Text},
    {EnvVar::ShellPort, "TAVRO_SHELL_PORT", EnvType::Port, 0, 65535},
    {EnvVar::ShellToken, "TAVRO_SHELL_TOKEN", EnvType::Text},
    {EnvVar::TestPanic, "TAVRO_TEST_PANIC", EnvType::Text},
    {EnvVar::SmokeTest, "TAVRO_SMOKE_TEST", EnvType::FlagOne},
    {EnvVar::FrameProbe, "TAVRO_FRAME_PROBE", EnvType::FlagOne},
    {EnvVar::NativeHdrPreview, "TAVRO_NATIVE_HDR_PREVIEW", EnvType::FlagOne},
    {EnvVar::PipelineDebug, "TAVRO_PIPELINE_DEBUG", EnvType::FlagTrue},
    {EnvVar::GetPipUrl, "TAVRO_GET_PIP_URL", EnvType::Text},
    {EnvVar::GetPipSha256, "TAVRO_GET_PIP_SHA256", EnvType::Text},
    {EnvVar::CaBundle, "TAVRO_CA_BUNDLE", EnvType::Text},
    {EnvVar::AssetHost, "TAVRO_ASSET_HOST", EnvType::Text},
    {EnvVar::PackageIndexUrl, "TAVRO_PACKAGE_INDEX_URL", EnvType::Text},
    {EnvVar::NvidiaIndexUrl, "TAVRO_NVIDIA_INDEX_URL", EnvType::Text},
    {EnvVar::PytorchCu124IndexUrl, "TAVRO_PYTORCH_CU124_INDEX_URL", EnvType::Text},
    {EnvVar::PytorchCpuIndexUrl, "TAVRO_PYTORCH_CPU_INDEX_URL", EnvType::Text},
    {EnvVar::VsspandrelArchiveUrl, "TAVRO_VSSPANDREL_ARCHIVE_URL", EnvType::Text},
    {EnvVar::NvmlLibrary, "TAVRO_NVML_LIBRARY", EnvType::Text},
    {EnvVar::UpdaterEndpoint, "TAVRO_UPDATER_ENDPOINT", EnvType::Text},
    {EnvVar::UpdaterPubkey, "TAVRO_UPDATER_PUBKEY", EnvType::Text},
    {EnvVar::AnalyticsKey, "TAVRO_ANALYTICS_KEY", EnvType::Text},
    {EnvVar::AnalyticsHost, "TAVRO_ANALYTICS_HOST", EnvType::Text},
    {EnvVar::IntegrationPort, "TAVRO_INTEGRATION_PORT", EnvType::Port, 0, 65535},
    {EnvVar::PreviewPort, "TAVRO_PREVIEW_PORT", EnvType::Port, 0, 65535},
    {EnvVar::LegacyBundleFallback, "TAVRO_ENABLE_LEGACY_EXTERNAL_BUNDLE_FALLBACK", EnvType::FlagTrue},
    {EnvVar::WebServiceUrl, "TAVRO_WEB_SERVICE_URL", EnvType::Text},
    {EnvVar::GithubOauthUrl, "TAVRO_GITHUB_OAUTH_URL", EnvType::Text},
    {EnvVar::GoogleOauthUrl, "TAVRO_GOOGLE_OAUTH_URL", EnvType::Text},
    {EnvVar::GoogleTokenUrl, "TAVRO_GOOGLE_TOKEN_URL", EnvType::Text},
    {EnvVar::OauthFirstPort, "TAVRO_OAUTH_FIRST_PORT", EnvType::Port, 1, 65531},
    {EnvVar::GithubApiUrl, "TAVRO_GITHUB_API_URL", EnvType::Text},
    {EnvVar::HuggingfaceUrl, "TAVRO_HUGGINGFACE_URL", EnvType::Text},
};

// The pointer belongs to the environment and a later setenv may invalidate it, so callers copy or
// parse it at once.
const char* raw(EnvVar var) { return std::getenv(env_row(var).name); }

}  // namespace

const EnvRow& env_row(EnvVar var) {
  for (const EnvRow& row : kRows)
    if (row.var == var) return row;
  std::abort();  // every enumerator has a row
}

std::optional<std::uint16_t> parse_port(std::string_view text, long min, long max) {
  long n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The end check refuses trailing text: "80a" parses as 80 but stops at the "a". "70000" fits a
  // long and fails the range instead. The cast below keeps the value only while the caller's
  // bounds fit 16 bits.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n < min || n > max) return std::nullopt;
  return static_cast<std::uint16_t>(n);
}

std::optional<std::string> env_text(EnvVar var) {
  const char* v = raw(var);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

std::optional<std::uint16_t> env_port(EnvVar var) {
  const EnvRow& row = env_row(var);
  const char* v = raw(var);
  // Unset and empty are absent without a message; a value that does not parse is reported as well.
  if (!v || !*v) return std::nullopt;
  auto port = parse_port(v, row.min, row.max);
  if (!port)
    std::cerr << row.name << "=" << v << " is not a port from " << row.min << " to " << row.max << "; ignored\n";
  return port;
}

bool env_flag(EnvVar var) {
  const char* v = raw(var);
  if (!v) return false;
  const std::string_view s(v);
  if (s == "1") return true;
  // "TRUE" sets a FlagTrue variable but not a FlagOne one; "yes" sets neither.
  return env_row(var).type == EnvType::FlagTrue && text::ascii_lower(s) == "true";
}

EnvOverrides read_env_overrides() {
  EnvOverrides o;
  o.shell = env_text(EnvVar::Shell);
  o.shell_port = env_port(EnvVar::ShellPort);
  o.shell_token = env_text(EnvVar::ShellToken);
  o.test_panic = env_text(EnvVar::TestPanic);
  o.integration_port = env_port(EnvVar::IntegrationPort);
  o.preview_port = env_port(EnvVar::PreviewPort);
  return o;
}

}  // namespace tavro::base
