// The studio's state for the running application: the runs executing now and the warm preview
// sessions. The application's services own one; tests build their own.
#pragma once

#include "core/studio/preview_sessions.h"
#include "core/studio/run_registry.h"

namespace tavro::core::studio {

struct StudioService {
  StudioRunRegistry runs;
  StudioPreviewSessionRegistry sessions;
};

}  // namespace tavro::core::studio
