// Reading a call message from the page (JSON text with a nesting limit, members kept in order) and
// writing its answer.
#pragma once

#include "commands/surface/command_call.h"

#include <string>
#include <string_view>

namespace tavro::shell {

inline constexpr int kMaxMessageDepth = 128;

// The parsed message, or a discarded value when the text is not JSON or nests deeper than the limit.
surface::Json parse_call_message(std::string_view text);

// The answer to a call as the page reads it: {"id":ID,"ok":true,"value":VALUE} or
// {"id":ID,"ok":false,"error":VALUE}, compact, texts that are not UTF-8 with replacement characters.
std::string call_reply_text(const surface::Json& id, bool ok, const surface::Json& value);

// The call's "id" (a number or a text member of the top-level object), wherever it stands among the
// members: a message that cannot be read whole still gets its answer under its id. The members'
// values are passed over by their brackets and quotes, so a value the parser refuses does not
// hide an id after it. Null when the text holds no such member or its structure breaks before it.
surface::Json read_call_id(std::string_view text);

}  // namespace tavro::shell
