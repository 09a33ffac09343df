/*
 * Gives presigned transfers their larger buffers, set on a copy of the caller's settings, and
 * turns a refused answer's raw bytes into quotable text.
 */
#include "core/cloud_transfer/transfer_client.h"

#include "base/text/utf8.h"

namespace tavro::cloud_transfer {

net::HttpSettings with_transfer_buffers(net::HttpSettings settings) {
  settings.receive_buffer_bytes = kTransferBufferBytes;
  settings.send_buffer_bytes = kTransferBufferBytes;
  return settings;
}

std::string quoted_error_body(const std::string& body) {
  const std::string text = text::lossy_utf8(body);
  return std::string(text::trim_unicode_space(text));
}

}  // namespace tavro::cloud_transfer
