// The filters a user's "-vf"/"-af" chain may name, and for each the options it may set: filters
// that only transform the frames or samples passing through, and none of their options names a
// file, a URL, a device or a command.
#pragma once

#include <set>
#include <string_view>

namespace tavro::pipeline {

// The options `filter` may set, or nothing when the filter is not allowed in a video (or audio)
// chain. The timeline option "enable" is allowed on every filter and is not listed.
const std::set<std::string_view>* allowed_filter_options(std::string_view filter, bool audio);

}  // namespace tavro::pipeline
