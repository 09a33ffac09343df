/*
 * Turns HTTP status codes into text. http_status_text() builds on http_reason_phrase() and relies
 * on its answer being a string in every case, empty for a code that is not listed.
 */
#include "base/text/http_status.h"

namespace tavro::text {

// The phrases are string literals, so the pointer stays valid for the whole run and the caller
// frees nothing.
const char* http_reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 418: return "I'm a teapot";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    // Codes are matched singly, not by their class, so 299 ends here although 200 is listed. The
    // empty string, not a null pointer, lets callers read the first character without a check.
    default: return "";
  }
}

std::string http_status_text(long status) {
  const char* reason = http_reason_phrase(status);
  // An empty phrase is known by its first character being the terminator: 503 gives "503 Service
  // Unavailable", 0 gives "0 <unknown status code>".
  return std::to_string(status) + " " + (*reason ? reason : "<unknown status code>");
}

}  // namespace tavro::text
