// The error of one library's operations, whose what() is the complete text its caller reports.
// Each library names its own (`using MediaError = base::NamedError<struct MediaErrorTag>;`), so a
// catch tells whose failure it holds.
#pragma once

#include <stdexcept>

namespace tavro::base {

template <class Tag>
struct NamedError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace tavro::base
