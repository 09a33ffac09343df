// The argument "params" of r2_stream_put_presigned and r2_stream_get_presigned.
#pragma once

#include "json/record_reader.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::types {

using json::Json;
using U32Pair = std::array<std::uint32_t, 2>;

// A streamed upload to a presigned URL.
struct R2StreamPutParams {
  std::string upload_url;
  std::string local_path;
  std::optional<std::string> content_type;
  bool operator==(const R2StreamPutParams&) const = default;
};

// A streamed download from a presigned URL.
struct R2StreamGetParams {
  std::string download_url;
  std::string dest_path;
  bool operator==(const R2StreamGetParams&) const = default;
};

R2StreamPutParams read_r2_stream_put_params(const Json& value);
R2StreamGetParams read_r2_stream_get_params(const Json& value);

}  // namespace tavro::types

namespace tavro::json {

template <>
struct RecordTraits<types::R2StreamPutParams> {
  static const RecordSpec<types::R2StreamPutParams>& spec();
};

template <>
struct RecordTraits<types::R2StreamGetParams> {
  static const RecordSpec<types::R2StreamGetParams>& spec();
};

}  // namespace tavro::json
