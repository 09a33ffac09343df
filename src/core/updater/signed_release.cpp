/*
 * Turns the trusted comment of a signature into a version and a file name, then holds both against
 * the offer and the running version. Nothing here checks who wrote the comment, so it has to come
 * from a signature that was already verified. Refusals are UpdateErrors, and versions go through
 * compare_versions, so "v1.2" matches "1.2.0".
 */
#include "core/updater/signed_release.h"

#include "core/updater/minisign.h"

#include <vector>

namespace tavro::updater {

SignedRelease read_signed_release(std::string_view comment) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < comment.size()) {
    while (pos < comment.size() && (comment[pos] == ' ' || comment[pos] == '\t')) ++pos;
    std::size_t end = pos;
    while (end < comment.size() && comment[end] != ' ' && comment[end] != '\t') ++end;
    if (end > pos) words.push_back(comment.substr(pos, end - pos));
    pos = end;
  }
  // Exactly three words are accepted, so a file name containing a space is refused.
  if (words.size() != 3 || words[0] != kSignedReleaseProduct)
    throw UpdateError("the signature names no release (its trusted comment must read \"tavro <version> <file name>\")");
  SignedRelease release{std::string(words[1]), std::string(words[2])};
  compare_versions(release.version, release.version);  // throws for a text that is no version
  return release;
}

std::string package_file_name(std::string_view url) {
  // The query and fragment go first because either may hold a slash: "/a/p.tgz?x=/y" gives
  // "p.tgz".
  url = url.substr(0, url.find_first_of("?#"));
  const auto slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

void check_signed_release(const SignedRelease& release, const UpdateOffer& offer, const std::string& running_version) {
  if (compare_versions(release.version, offer.version) != 0)
    throw UpdateError("the package is signed as version " + release.version + ", not as the offered " + offer.version);
  const std::string offered_file = package_file_name(offer.url);
  if (release.file_name != offered_file)
    throw UpdateError("the signature is for " + release.file_name + ", not for the offered " + offered_file);
  // An equal version is refused too, so the running one is not installed again.
  if (compare_versions(release.version, running_version) <= 0)
    throw UpdateError("version " + release.version + " is not newer than the running version " + running_version);
}

}  // namespace tavro::updater
