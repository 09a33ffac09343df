// The job scripts a cloud job may run: a fixed allow-list of file names.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tavro::cloud_launcher {

inline constexpr std::array<std::string_view, 23> kCloudScripts = {
    "amt.py",       "cain.py",     "chroma_key.py", "color_fix.py",    "cugan.py",         "descale.py",
    "drba.py",      "ema.py",      "esrgan.py",     "gmfss.py",        "ifrnet.py",        "ifunet.py",
    "line_darken.py", "pass_resize.py", "qtgmc.py", "rife.py",         "sharpening.py",    "shufflecugan.py",
    "temporal_fix.py", "umss.py",  "vfimamba.py",   "vfss.py",         "warp_sharpen.py"};

// The name trimmed of white space and lower-cased, when that form is on the allow-list. Throws
// CloudLaunchError "script_name is required", "script_name must not contain path separators" or
// "script_name is not allowlisted: <name as given>".
std::string validate_cloud_script_name(std::string_view given);

}  // namespace tavro::cloud_launcher
