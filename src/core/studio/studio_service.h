// The studio's state for the running application: the runs executing now, the warm preview
// sessions and what the previews learnt about their sources. The application's services own one; tests build their own.
#pragma once

#include "core/studio/preview_sessions.h"
#include "core/studio/run_registry.h"
#include "core/studio/source_sound_cache.h"

namespace tavro::studio {

struct StudioService {
  StudioRunRegistry runs;
  StudioPreviewSessionRegistry sessions;
  SourceSoundCache source_sound;
};

}  // namespace tavro::studio
