// libFuzzer entry over the reader of ffprobe's JSON reports that the media commands use: the whole
// report and the report of selected sections. Every input must end in a record or in one
// json::ReadError, and a report that reads whole must read the same as sections (the sections
// reader only lets the stream list and the format be absent). Anything else (a crash, another
// exception, a leak, a hang) is a fault.
#include "types/ffprobe_output.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

using namespace tavro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<types::FfprobeOutput> whole;
  try {
    whole = types::parse_ffprobe_output(text);
  } catch (const json::ReadError&) {
  }
  std::optional<types::FfprobeSections> sections;
  try {
    sections = types::parse_ffprobe_sections(text);
  } catch (const json::ReadError&) {
  }
  if (whole) {
    if (!sections) std::abort();
    if (!(sections->streams == whole->streams) || !(sections->format == whole->format)) std::abort();
  }
  return 0;
}
