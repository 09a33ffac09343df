// The studio's state for the running application: the runs executing now and the warm preview
// sessions. The application's services own one; tests build their own.
#pragma once

#include "commands/studio/preview_sessions.h"
#include "commands/studio/run_registry.h"

namespace tavro::studio {

struct StudioService {
  StudioRunRegistry runs;
  StudioPreviewSessionRegistry sessions;
};

}  // namespace tavro::studio
