/*
 * Reads the parameters of the two presigned transfers, upload and download, from JSON by way of
 * one key table and one spec() per direction. The values are only carried over: no URL is parsed
 * and no path is opened here.
 */
#include "types/transfer_params.h"

namespace tavro::types {

namespace {

// The content type may be left out, and its std::optional member then tells the upload code that
// none was given.
constexpr json::Field<R2StreamPutParams> kR2StreamPutParamsFields[] = {
    json::required<&R2StreamPutParams::upload_url>("upload_url"),
    json::required<&R2StreamPutParams::local_path>("local_path"),
    json::optional<&R2StreamPutParams::content_type>("content_type"),
};

// Both keys are required, as a download needs its source and its destination.
constexpr json::Field<R2StreamGetParams> kR2StreamGetParamsFields[] = {
    json::required<&R2StreamGetParams::download_url>("download_url"),
    json::required<&R2StreamGetParams::dest_path>("dest_path"),
};

}  // namespace

R2StreamPutParams read_r2_stream_put_params(const Json& value) { return json::read_value<R2StreamPutParams>(value); }
R2StreamGetParams read_r2_stream_get_params(const Json& value) { return json::read_value<R2StreamGetParams>(value); }

}  // namespace tavro::types

namespace tavro::json {

const RecordSpec<types::R2StreamPutParams>& RecordTraits<types::R2StreamPutParams>::spec() {
  static const RecordSpec<types::R2StreamPutParams> spec{"R2StreamPutParams", types::kR2StreamPutParamsFields};
  return spec;
}

const RecordSpec<types::R2StreamGetParams>& RecordTraits<types::R2StreamGetParams>::spec() {
  static const RecordSpec<types::R2StreamGetParams> spec{"R2StreamGetParams", types::kR2StreamGetParamsFields};
  return spec;
}

}  // namespace tavro::json
