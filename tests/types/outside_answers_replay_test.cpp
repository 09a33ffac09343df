// Replays the outside-answer fuzz entry over every fixture of this folder and over cut and
// spliced copies of them, so the fuzz target's checks run with every test run.
#include "text_case.h"

#include <cstdint>
#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace tavro::types {
namespace {

void replay(const std::string& input) { LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()); }

TEST(TypesOutsideAnswersFuzz, FixturesAndTheirCutsEndInARecordOrAnError) {
  const char* root = std::getenv("TAVRO_TEST_FIXTURES");
  std::filesystem::path dir = std::filesystem::path(root ? root : "tests/fixtures") / "types";
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".json") continue;
    std::string text = testing::fixture(entry.path().filename().string());
    ++files;
    replay(text);
    for (std::size_t cut = 0; cut < text.size(); cut += 7) {
      replay(text.substr(0, cut));
      replay(text.substr(cut));
      std::string flipped = text;
      flipped[cut] = static_cast<char>(flipped[cut] ^ 0x20);
      replay(flipped);
    }
  }
  EXPECT_GE(files, 10u);
}

}  // namespace
}  // namespace tavro::types
