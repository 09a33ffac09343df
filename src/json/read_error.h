// The one error of every JSON reader: its text is the reader's whole message, position included
// where the value came from JSON text.
#pragma once

#include <stdexcept>
#include <string>

namespace tavro::json {

struct ReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace tavro::json
