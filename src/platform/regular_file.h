// Refusing what is no regular file where a regular file is meant. Opening a named pipe waits for
// its other end, for ever when nobody comes, and devices never end; a command given one of them
// instead of a file must answer at once instead of stalling the thread that serves it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace tavro::platform {

// What `path` is when it exists (links followed) and is no regular file: "a named pipe",
// "a directory", "a character device", "a block device", "a socket", "a special file". Nothing
// for a regular file or a path that does not exist.
std::optional<std::string> non_regular_kind(const std::filesystem::path& path);

// "<path> is <kind>, not a regular file".
std::string not_regular_text(const std::filesystem::path& path, const std::string& kind);

// Opens `path` with `flags` (O_CLOEXEC added) without waiting for a named pipe's other end, and
// keeps the descriptor only for a regular file. Answers the descriptor (in blocking mode) or -1
// with `error` set: the system's error, or EINVAL with `kind` set for a file of another kind.
int open_regular(const std::filesystem::path& path, int flags, mode_t mode, std::error_code& error,
                 std::optional<std::string>* kind = nullptr);

}  // namespace tavro::platform
