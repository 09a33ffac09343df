/*
 * Forwards both command requests to the free functions in media, passing along the stored host
 * pointer.
 */
#include "core/media/app_media_tools.h"

#include "core/media/media_tools.h"

namespace tavro::media {

// Without the media:: qualifier the name would resolve to this member, which takes no argument.
process::ChildCommand AppMediaTools::ffmpeg_command() const { return media::ffmpeg_command(app_); }
process::ChildCommand AppMediaTools::ffprobe_command() const { return media::ffprobe_command(app_); }

}  // namespace tavro::media
