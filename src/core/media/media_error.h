// A failure of a media operation; its text reaches the page unchanged.
#pragma once

#include <stdexcept>

namespace tavro::media {

struct MediaError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace tavro::media
