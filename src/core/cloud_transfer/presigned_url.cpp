/*
 * Sorts the URL check's result: no fault passes, a fault with text means the URL does not parse,
 * and an empty fault means another scheme.
 */
#include "core/cloud_transfer/presigned_url.h"

#include "core/cloud_transfer/transfer_error.h"

namespace tavro::cloud_transfer {

void ensure_https_url(const std::string& url) {
  const auto fault = net::https_url_fault(url);
  if (!fault) return;
  if (!fault->empty()) throw CloudTransferError("Invalid URL: " + *fault);
  throw CloudTransferError("URL scheme must be https: " + redact_url(url));
}

}  // namespace tavro::cloud_transfer
