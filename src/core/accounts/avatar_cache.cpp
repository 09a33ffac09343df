/*
 * Fetches a picture over HTTP and stores it under a name built from the provider, the user id and
 * the answer's content type. The user id, the transport, the status and an empty body are checked
 * in that order, and the disk is touched only once all of them have passed.
 */
#include "core/accounts/avatar_cache.h"

#include "core/accounts/token_http.h"
#include "types/atomic_file.h"
#include "base/text/ascii.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace tavro::accounts {

namespace fs = std::filesystem;

fs::path avatar_cache_folder(const fs::path& app_data) { return app_data / ".tavro" / "cache" / "avatars"; }

std::string avatar_file_stem(const std::string& provider, const std::string& uid) {
  // One "_" per character: the continuation bytes of a UTF-8 sequence add none.
  const auto safe = [](const std::string& text) {
    std::string out;
    for (const char c : text) {
      const auto u = static_cast<unsigned char>(c);
      // "é" is the two bytes C3 A9: the first gives "_" below and the second is skipped here, so
      // the name gets a single "_".
      if ((u & 0xC0) == 0x80) continue;
      // The ASCII test comes first because isalnum depends on the locale for higher bytes.
      out += (u < 0x80 && (std::isalnum(u) || c == '_' || c == '-')) ? c : '_';
    }
    return out;
  };
  return safe(provider) + "_" + safe(uid);
}

std::string avatar_extension(const std::string& content_type) {
  const std::string lower = text::ascii_lower(content_type);
  // A substring test also accepts a type with parameters: "image/PNG; q=1" gives ".png".
  if (lower.find("png") != std::string::npos) return ".png";
  if (lower.find("webp") != std::string::npos) return ".webp";
  if (lower.find("gif") != std::string::npos) return ".gif";
  return ".jpg";
}

AvatarCopy cache_avatar(const std::string& url, const std::string& provider, const std::string& uid,
                        const fs::path& folder, const std::optional<std::string>& ca_bundle) {
  if (uid.empty()) throw std::runtime_error("no user id");
  auto result = get_resource(url, ca_bundle, kAvatarSizeLimit);
  if (auto* failure = std::get_if<TokenCallFailure>(&result)) throw std::runtime_error(failure->cause);
  const ResourceAnswer& answer = std::get<ResourceAnswer>(result);
  // Tested ahead of the general refusal below, so that a rate limit comes back as a result and not
  // as an exception.
  if (answer.status == 429) return AvatarCopy{std::nullopt, true};
  if (!answer.ok()) throw std::runtime_error("the picture's host answered " + status_text(answer.status));
  if (answer.body.empty()) throw std::runtime_error("the picture is empty");

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw std::runtime_error("cannot create " + folder.string() + ": " + ec.message());
  const fs::path target = folder / (avatar_file_stem(provider, uid) + avatar_extension(answer.content_type));
  try {
    types::write_file_atomically(target, answer.body);
  } catch (const types::AtomicWriteError& e) {
    throw std::runtime_error("cannot write " + target.string() + ": " + e.what());
  }
  return AvatarCopy{target, false};
}

}  // namespace tavro::accounts
