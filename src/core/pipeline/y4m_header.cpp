/*
 * Turns a Y4M header line into size, rate and colour space, writes it back in a fixed short form,
 * and derives frame sizes and frame counts from it. Parsing searches an upper-cased copy of the
 * line, so tags match in either case, and the colour space is lowered again because the size
 * calculation compares lower-case names. Unusable width or height rejects the line, while an
 * unusable rate or colour space leaves the default in place.
 */
#include "core/pipeline/y4m_header.h"
#include "base/text/ascii.h"
#include "base/text/utf8.h"


#include <cctype>
#include <charconv>

namespace tavro::pipeline {

namespace {

// std::from_chars takes no plus sign, so one is removed first. The whole text must be digits that
// fit 32 bits: "1001" passes, "1001X" and "4294967296" give nothing.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view until_blank(std::string_view text) { return text.substr(0, text.find_first_of(" \t\r")); }

}  // namespace

std::optional<std::uint32_t> find_y4m_tag(std::string_view upper, char tag) {
  const char needle[2] = {' ', tag};
  std::size_t from = 0;
  for (;;) {
    std::size_t at = upper.find(std::string_view(needle, 2), from);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t digits = at + 2;
    std::size_t end = digits;
    while (end < upper.size() && std::isdigit(static_cast<unsigned char>(upper[end]))) ++end;
    if (end > digits)
      if (auto v = parse_u32(upper.substr(digits, end - digits))) return v;
    // Moves on past a tag without a usable number: in " WIDE W1920" the first " W" has no digits
    // and the second gives 1920.
    from = at + 1;
  }
}

std::optional<Y4mHeader> compact_y4m_header(std::string_view line) {
  if (line.empty()) return std::nullopt;
  if (line.back() == '\r') line.remove_suffix(1);
  if (line.size() < 9 || line.substr(0, 9) != "YUV4MPEG2" || !text::is_valid_utf8(line)) return std::nullopt;
  std::string upper(line);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  Y4mHeader h;
  auto w = find_y4m_tag(upper, 'W');
  auto ht = find_y4m_tag(upper, 'H');
  if (!w || !ht) return std::nullopt;
  h.width = *w;
  h.height = *ht;

  std::string_view u(upper);
  if (auto f = u.find(" F"); f != std::string_view::npos) {
    std::string_view after = u.substr(f + 2);
    // The colon may belong to a later field. In " F25 A1:1" the text before it is "25 A1", which
    // is no number, so the rate stays 25:1. Numerator and denominator are taken together or not at
    // all.
    if (auto colon = after.find(':'); colon != std::string_view::npos) {
      auto num = parse_u32(after.substr(0, colon));
      auto den = parse_u32(until_blank(after.substr(colon + 1)));
      if (num && den) h.rate_num = *num, h.rate_den = *den;
    }
  }
  if (auto c = u.find(" C"); c != std::string_view::npos) {
    std::string cs(until_blank(u.substr(c + 2)));
    std::string_view trimmed = text::trim_unicode_space(cs);
    std::string lowered = text::ascii_lower(trimmed);
    if (!lowered.empty()) h.colorspace = lowered;
  }
  return h;
}

std::string render_y4m_header(const Y4mHeader& h) {
  return "YUV4MPEG2 W" + std::to_string(h.width) + " H" + std::to_string(h.height) + " F" +
         std::to_string(h.rate_num) + ":" + std::to_string(h.rate_den) + " Ip C" + h.colorspace + "\n";
}

std::optional<std::uint64_t> y4m_frame_bytes(const Y4mHeader& header) {
  const std::string& cs = header.colorspace;
  const std::uint64_t w = header.width, h = header.height;
  // Halves round up so that odd sizes keep their last chroma column and row: a width of 5 has 3
  // chroma samples. For 1920x1080 in 420, 2,073,600 + 2 * 960 * 540 gives 3,110,400.
  const std::uint64_t luma = w * h, half_w = (w + 1) / 2, half_h = (h + 1) / 2;
  std::uint64_t samples = 0;
  // The order matters: "444alpha" must be tested before the "444" prefix, which would match it and
  // count three planes instead of four.
  if (cs.starts_with("420")) samples = luma + 2 * half_w * half_h;
  else if (cs.starts_with("422")) samples = luma + 2 * half_w * h;
  else if (cs == "444alpha") samples = 4 * luma;
  else if (cs.starts_with("444")) samples = 3 * luma;
  else if (cs.starts_with("411")) samples = luma + 2 * ((w + 3) / 4) * h;
  else if (cs.starts_with("mono")) samples = luma;
  else return std::nullopt;
  // "p10", "p12", "p16", "mono16": samples of two bytes.
  std::string depth;
  if (cs.starts_with("mono")) depth = cs.substr(4);
  else if (const auto p = cs.find('p'); p != std::string::npos) depth = cs.substr(p + 1);
  // The text after "p" is not always a depth: "420jpeg" leaves "eg" and stays at one byte, while
  // "420p10" leaves "10" and doubles. The limit of two digits keeps std::stoi in range.
  if (!depth.empty() && depth.size() <= 2 && depth.find_first_not_of("0123456789") == std::string::npos &&
      std::stoi(depth) > 8)
    samples *= 2;
  return samples;
}

std::optional<std::uint64_t> y4m_frames_in(const Y4mHeader& header, std::uint64_t stream_bytes) {
  const auto picture = y4m_frame_bytes(header);
  if (!picture || *picture == 0) return std::nullopt;
  // The 6 is the length of "FRAME\n". Division drops a cut-off last frame: 20,000,000 bytes at
  // 3,110,400 a picture hold 6 frames.
  return stream_bytes / (*picture + 6);
}

}  // namespace tavro::pipeline
