/*
 * Decides whether the update service's answer is an offer worth showing. The body is parsed as
 * JSON, its version is compared with the running one, and only a newer version has its package
 * address and signature read and required. Version texts become lists of numbers plus a
 * pre-release suffix, which is what the comparison works on. Malformed input ends in UpdateError,
 * while an empty optional means there is nothing newer.
 */
#include "core/updater/update_manifest.h"

#include "core/updater/minisign.h"

#include <cctype>
#include <vector>

namespace tavro::updater {

namespace {

struct Version {
  std::vector<unsigned long> numbers;
  std::string pre;  // empty for a release
};

// Splits "v1.2.10-rc1+b5" into the numbers 1, 2, 10 and the suffix "rc1"; what follows a plus is
// dropped. A text without any digits, or with an empty part as in "1..2", throws.
Version parse_version(std::string_view text) {
  std::string_view s = text;
  if (!s.empty() && (s.front() == 'v' || s.front() == 'V')) s.remove_prefix(1);
  Version v;
  auto dash = s.find_first_of("-+");
  std::string_view core = s.substr(0, dash);
  // With the plus first, as in "1.2+b-1", the later dash belongs to the dropped part and the
  // version counts as a release.
  if (dash != std::string_view::npos && s[dash] == '-') {
    auto plus = s.find('+', dash);
    v.pre = std::string(s.substr(dash + 1, plus == std::string_view::npos ? std::string_view::npos : plus - dash - 1));
  }
  std::size_t start = 0;
  while (true) {
    auto dot = core.find('.', start);
    std::string_view part = core.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Nine digits at most keep the value below 2^32, so n cannot overflow even where unsigned long
    // has 32 bits.
    if (part.empty() || part.size() > 9) throw UpdateError("Invalid version: " + std::string(text));
    unsigned long n = 0;
    for (char c : part) {
      if (!std::isdigit(static_cast<unsigned char>(c))) throw UpdateError("Invalid version: " + std::string(text));
      n = n * 10 + static_cast<unsigned long>(c - '0');
    }
    v.numbers.push_back(n);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return v;
}

// A missing member and one that is not a string both give an empty text, so the caller needs a
// single test for required members.
std::string text_member(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

int compare_versions(std::string_view a, std::string_view b) {
  const Version x = parse_version(a), y = parse_version(b);
  const std::size_t n = std::max(x.numbers.size(), y.numbers.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Missing trailing numbers count as zero, which makes "1.2" equal to "1.2.0".
    unsigned long p = i < x.numbers.size() ? x.numbers[i] : 0, q = i < y.numbers.size() ? y.numbers[i] : 0;
    if (p != q) return p < q ? -1 : 1;
  }
  if (x.pre == y.pre) return 0;
  if (x.pre.empty()) return 1;
  if (y.pre.empty()) return -1;
  return x.pre < y.pre ? -1 : 1;
}

std::optional<UpdateOffer> read_update_answer(std::string_view body, const std::string& current_version,
                                              const std::string& target) {
  // With exceptions turned off, a syntax error yields a discarded value, which the next line tests
  // for.
  nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) throw UpdateError("Invalid update answer: not a JSON object");
  UpdateOffer offer;
  offer.version = text_member(j, "version");
  if (offer.version.empty()) throw UpdateError("Invalid update answer: no version");
  // This comes before the package checks, so an answer that is not newer gives no error even when
  // it lacks a package for this platform.
  if (compare_versions(offer.version, current_version) <= 0) return std::nullopt;
  const nlohmann::json* source = &j;
  if (auto platforms = j.find("platforms"); platforms != j.end()) {
    // The contains test must precede the indexing, because operator[] on a mutable object would
    // insert a missing key.
    if (!platforms->is_object() || !platforms->contains(target) || !(*platforms)[target].is_object())
      throw UpdateError("Invalid update answer: no package for " + target);
    source = &(*platforms)[target];
  }
  offer.url = text_member(*source, "url");
  offer.signature = text_member(*source, "signature");
  if (offer.url.rfind("https://", 0) != 0) throw UpdateError("Invalid update answer: the package address is not https");
  if (offer.signature.empty()) throw UpdateError("Invalid update answer: the package has no signature");
  offer.current_version = current_version;
  offer.notes = text_member(j, "notes");
  offer.date = text_member(j, "pub_date");
  // Moved last: source points into j, and the notes and date are read from it as well.
  offer.raw = std::move(j);
  return offer;
}

}  // namespace tavro::updater
