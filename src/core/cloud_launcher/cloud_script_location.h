// Where the cloud job launcher "call_modal_function.py" lies. Only the application's own folders
// count: the resource folder ("cloud", then "_up_/src/cloud") and the folder beside the
// executable ("cloud"). A development build also takes the source tree's copy, found from the
// working folder; a release build never looks there, so a file planted under whatever folder the
// application was started from is never run with the job's grant token.
#pragma once

#include "core/python_runtime/host_folders.h"

#include <filesystem>
#include <ostream>

namespace tavro::cloud_launcher {

inline constexpr const char* kCloudLauncherName = "call_modal_function.py";
// The back end's folder in the source tree, which the development lookup steps out of.
inline constexpr const char* kBackendProjectFolder = "src";

#ifdef NDEBUG
inline constexpr bool kDevelopmentLookup = false;
#else
inline constexpr bool kDevelopmentLookup = true;
#endif

// The launcher's path; writes "[Cloud] Using dev cloud script: <path>" or "[Cloud] Using bundled
// cloud script: <path>" to `log` (nothing for the copy beside the executable). Throws
// CloudLaunchError "Could not find call_modal_function.py. Ensure the cloud scripts are bundled
// with the application."
std::filesystem::path find_cloud_script(const python_runtime::HostFolders& folders, std::ostream& log,
                                        bool development_lookup = kDevelopmentLookup);

}  // namespace tavro::cloud_launcher
