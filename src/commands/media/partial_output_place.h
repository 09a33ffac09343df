// Where the application's media commands list the temporary files they write beside the user's
// outputs ("<stem>.partial-<pid>.<ext>"): the run's partial-output ledger, so that a run killed
// mid-write leaves them to the next start.
#pragma once

#include "platform/process/path_ledger.h"

namespace tavro::surface {
struct AppHandle;
}

namespace tavro::media {

// The run's partial-output ledger; nothing (no listing) without an application or its data folder.
process::LedgerPlace partial_output_place(const surface::AppHandle* app);

}  // namespace tavro::media
