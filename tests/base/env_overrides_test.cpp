// The environment-override table: every variable has one row, ports are range-checked rather than
// wrapped, and flags keep their documented spellings.
#include "base/env_overrides.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavro::base {
namespace {

// Checks how environment variables turn into typed settings, by setting them for the length of a
// block and reading them inside it. The destructor unsets the variable and does not restore an
// earlier value. It keeps only the pointer to the name, so the name must outlive the object, as
// the string literals used here do.
struct ScopedEnv {
  const char* name;
  ScopedEnv(const char* n, const char* value) : name(n) { ::setenv(n, value, 1); }
  ~ScopedEnv() { ::unsetenv(name); }
};

// Wrapped to 16 bits, 65536 would read as 0 and 70000 as 4464. Zero itself is accepted, and a
// leading space or trailing letter rejects the whole text.
TEST(EnvOverrides, PortsOutsideTheirRangeAreIgnoredNotWrapped) {
  struct Case {
    const char* text;
    std::optional<std::uint16_t> shell, preview;
  } cases[] = {
      {"8080", 8080, 8080}, {"0", 0, 0},                {"65535", 65535, 65535}, {"65536", std::nullopt, std::nullopt},
      {"70000", std::nullopt, std::nullopt},           {"-1", std::nullopt, std::nullopt}, {"80x", std::nullopt, std::nullopt},
      {" 80", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnv shell("TAVRO_SHELL_PORT", c.text), preview("TAVRO_PREVIEW_PORT", c.text);
    const EnvOverrides env = read_env_overrides();
    EXPECT_EQ(env.shell_port, c.shell) << c.text;
    EXPECT_EQ(env.preview_port, c.preview) << c.text;
  }
}

TEST(EnvOverrides, FlagsAndTextsKeepTheirSpellings) {
  {
    ScopedEnv debug("TAVRO_PIPELINE_DEBUG", "TrUe"), hdr("TAVRO_NATIVE_HDR_PREVIEW", "true");
    EXPECT_TRUE(env_flag(EnvVar::PipelineDebug));
    EXPECT_FALSE(env_flag(EnvVar::NativeHdrPreview));  // exactly "1"
  }
  // Both variables were unset when the block closed, and an absent flag reads as false.
  EXPECT_FALSE(env_flag(EnvVar::PipelineDebug));
  {
    ScopedEnv shell("TAVRO_SHELL", "http"), empty("TAVRO_NVML_LIBRARY", "");
    EXPECT_TRUE(read_env_overrides().http_shell());
    EXPECT_EQ(env_text(EnvVar::NvmlLibrary), std::nullopt);  // empty counts as absent
  }
  EXPECT_EQ(env_row(EnvVar::IntegrationPort).name, std::string("TAVRO_INTEGRATION_PORT"));
}

}  // namespace
}  // namespace tavro::base
