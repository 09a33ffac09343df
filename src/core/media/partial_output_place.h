// Where the application's media commands list the temporary files they write beside the user's
// outputs ("<stem>.partial-<pid>.<ext>"): the run's partial-output ledger, so that a run killed
// mid-write leaves them to the next start.
#pragma once

#include "platform/process/path_ledger.h"

#include "core/media/media_host.h"

namespace tavro::media {

// The run's partial-output ledger; nothing (no listing) without a host or the application's data folder.
process::LedgerPlace partial_output_place(const MediaHost* app);

}  // namespace tavro::media
