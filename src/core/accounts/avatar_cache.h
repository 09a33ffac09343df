// The local copy of the signed-in user's avatar picture: downloaded once into the avatar cache
// folder as "<provider>_<uid>.<ext>", so that the screens need not ask the picture's host again.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace tavro::accounts {

// A picture larger than this is not kept.
inline constexpr std::size_t kAvatarSizeLimit = std::size_t{8} << 20;

struct AvatarCopy {
  std::optional<std::filesystem::path> path;  // the file written
  bool rate_limited = false;                  // the host answered 429: nothing written
};

// "<app data>/.tavro/cache/avatars".
std::filesystem::path avatar_cache_folder(const std::filesystem::path& app_data);

// "<provider>_<uid>" with every character other than ASCII letters, digits, "_" and "-" made "_".
std::string avatar_file_stem(const std::string& provider, const std::string& uid);

// ".png", ".webp" or ".gif" when the content type, lower-cased, names one; else ".jpg".
std::string avatar_extension(const std::string& content_type);

// Downloads `url` and writes it whole (never half) into `folder`, made with its parents. A 429
// answer gives `rate_limited`; any other refusal, an empty picture or a failure throws
// std::runtime_error with the cause.
AvatarCopy cache_avatar(const std::string& url, const std::string& provider, const std::string& uid,
                        const std::filesystem::path& folder, const std::optional<std::string>& ca_bundle);

}  // namespace tavro::accounts
