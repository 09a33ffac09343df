/*
 * Encodes and decodes URL parts byte by byte and strips queries from addresses inside messages.
 * Each function makes one pass from left to right and builds a new string.
 */
#include "base/text/percent_coding.h"
#include "base/text/hex.h"

#include <algorithm>

namespace tavro::text {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
         c == '~';
}

}  // namespace

std::string percent_encode(std::string_view value) {
  std::string out;
  // The worst case, in which each byte becomes three characters.
  out.reserve(value.size() * 3);
  for (unsigned char c : value) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      append_hex(out, c, HexCase::Upper);
    }
  }
  return out;
}

std::string percent_decode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size()) {
      const int hi = hex_value(value[i + 1]);
      const int lo = hex_value(value[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // "%3a" gives 3 * 16 + 10 = 58, a ":". The decoded byte is not looked at again, so "%2541"
        // becomes "%41" and not "A".
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += value[i];
  }
  return out;
}

std::string without_url_queries(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  std::size_t i = 0;
  while (i < message.size()) {
    // find() answers npos, the largest value, for a missing scheme, so min() picks the nearer
    // address and gives npos only when neither occurs.
    const std::size_t start = std::min(message.find("http://", i), message.find("https://", i));
    if (start == std::string_view::npos) break;
    std::size_t end = start;
    while (end < message.size() && message[end] != ' ' && message[end] != '\n' && message[end] != '\t' &&
           !(message[end] == ':' && (end + 1 == message.size() || message[end + 1] == ' ')))
      ++end;
    const std::string_view address = message.substr(start, end - start);
    out.append(message.substr(i, start - i));
    out.append(address.substr(0, address.find_first_of("?#")));
    i = end;
  }
  out.append(message.substr(i));
  return out;
}

}  // namespace tavro::text
