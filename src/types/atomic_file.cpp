/*
 * Passes whole-file writes to the platform layer and translates its step errors into
 * AtomicWriteError.
 */
#include "types/atomic_file.h"

#include "platform/atomic_file.h"

namespace tavro::types {

void write_file_atomically(const std::filesystem::path& target, std::string_view content) {
  try {
    platform::write_file_atomically(target, content);
  } catch (const platform::FileStepError& e) {
    // Failures of any step other than the rename are reported as WriteTemporary, with the cause
    // text kept.
    throw AtomicWriteError(e.step() == platform::FileStepError::Step::Rename ? AtomicWriteError::Stage::Rename
                                                                            : AtomicWriteError::Stage::WriteTemporary,
                           e.cause());
  }
}

}  // namespace tavro::types
