#pragma once
// Standard HTTP reason phrases and the "<code> <reason>" texts that failure messages quote.

#include <string>

namespace tavro::text {

// The standard reason phrase of an HTTP status code, "" for a code without one.
const char* http_reason_phrase(long status);

// "404 Not Found", or "599 <unknown status code>" for a code without a reason phrase.
std::string http_status_text(long status);

}  // namespace tavro::text
