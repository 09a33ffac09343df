// Reading a call message from the page: JSON text with a nesting limit, members kept in order.
#pragma once

#include "commands/surface/command_call.h"

#include <string_view>

namespace tavro::shell {

inline constexpr int kMaxMessageDepth = 128;

// The parsed message, or a discarded value when the text is not JSON or nests deeper than the limit.
surface::Json parse_call_message(std::string_view text);

// The call's "id" (a number or a text member of the top-level object), wherever it stands among the
// members: a message that cannot be read whole still gets its answer under its id. The members'
// values are passed over by their brackets and quotes, so a value the parser refuses does not
// hide an id after it. Null when the text holds no such member or its structure breaks before it.
surface::Json read_call_id(std::string_view text);

}  // namespace tavro::shell
