// The failure of a cloud transfer or hash; what() is the complete text the caller answers.
#pragma once

#include <stdexcept>

namespace tavro::cloud_transfer {

class CloudTransferError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tavro::cloud_transfer
