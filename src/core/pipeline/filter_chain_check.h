// The check of a user's "-vf"/"-af" filter chain. FFmpeg reads the chain with libavfilter's own
// reader, so the check reads it with the same library rather than with a grammar of its own.
#pragma once

#include <string_view>

namespace tavro::pipeline {

// Whether the chain is one plain chain (no labels, no second chain, no graph-wide flags) of
// filters on the allowed list (filter_allow_list.h), each setting only its listed options, as
// libavfilter reads it.
bool is_safe_filter_chain(std::string_view chain, bool audio);

}  // namespace tavro::pipeline
