// Reading a call message from the page (JSON text with a nesting limit, members kept in order) and
// writing its answer.
#pragma once

#include "commands/surface/command_call.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavro::shell {

inline constexpr int kMaxMessageDepth = 128;

// What a transport reads from a call message.
struct CallMembers {
  // JSON text within the nesting limit.
  bool well_formed = false;
  // The "id" member; when the message is not well-formed, its id as read_call_id() finds it.
  surface::Json id;
  // The "cmd" member when it is a text.
  std::optional<std::string> cmd;
  // The "bytes" member (base64) when it is a text.
  std::optional<std::string> bytes;
  // The "payload" member; null when there is none.
  surface::Json payload;
};

// The members of a call message. The page's shell writes {"id":N,"cmd":"name","payload":{...}}
// (or "bytes" for "payload"): those are read member by member, the payload alone through the JSON
// parser; any other text is parsed whole, with the same result.
CallMembers read_call_members(std::string_view text);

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
