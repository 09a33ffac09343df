// The one way the back end writes a whole file (settings, records, manifests, the page's JSON and
// text files, lists handed to programs, copies): a temporary file with a unique name beside the
// target, written, synced and closed with every error checked, renamed over the target, and the
// folder synced (both syncs left out for a write that need not outlast a power loss). On any failure the temporary file is removed, an earlier file at the target is
// whole, and FileStepError carries the system's cause (cause(): "No space left on device").
// Two writers of one file at once each leave a whole file; the last rename wins.
#pragma once

#include "platform/temp_file.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace tavro::platform {

struct AtomicWriteOptions {
  // The new file's permission bits. Without it: those of the regular file it replaces, or 0666
  // less the umask for a new file.
  std::optional<unsigned> mode;
  // false: neither the file nor the folder is synced. The write is still whole and atomic for every
  // reader, but a power loss may leave the earlier file, or an empty one, in its place: for files
  // that mean nothing once the machine restarts (the list of this run's live children).
  bool durable = true;
};

// A whole, atomic write that syncs nothing: for files that need not outlast a power loss.
inline constexpr AtomicWriteOptions kUnsyncedWrite{.mode = std::nullopt, .durable = false};

// A symbolic link at `target` is replaced, never followed; a folder there fails the rename
// ("Is a directory"). Throws FileStepError.
void write_file_atomically(const std::filesystem::path& target, std::string_view content, AtomicWriteOptions options = {});

// The same for contents made piece by piece: `fill` writes them to the open temporary file. An
// exception from `fill` removes the temporary file and passes on unchanged.
void write_file_atomically(const std::filesystem::path& target, const std::function<void(TempFile&)>& fill,
                           AtomicWriteOptions options = {});

// Copies a regular file's contents and permission bits over `target` the same way. A source that
// cannot be opened or read, or that is no regular file, is FileStepError(Read) (a folder "Is a
// directory"; a named pipe or device is never waited on).
void copy_file_atomically(const std::filesystem::path& source, const std::filesystem::path& target);

// The same copy through a temporary file at `temp_path`, a name the caller has listed where a later
// start finds it after a crash (a partial output). A file or link already at that name is removed
// first; a link is never followed. The copy is synced before it takes the target's name.
void copy_file_atomically(const std::filesystem::path& source, const std::filesystem::path& target,
                          const std::filesystem::path& temp_path);

}  // namespace tavro::platform
