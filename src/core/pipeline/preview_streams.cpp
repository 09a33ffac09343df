/*
 * Builds preview stream ids from the wall clock: prefix "job" at 1500 ms after the epoch gives
 * "job-1500".
 */
#include "core/pipeline/preview_streams.h"

#include <chrono>

namespace tavro::pipeline {

std::string make_preview_stream_id(std::string_view prefix) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return std::string(prefix) + "-" + std::to_string(ms);
}

}  // namespace tavro::pipeline
