// One run of the local cloud job launcher as the page asks for it: the job script's name is
// checked against the allow-list, the interpreter that imports the Modal client and the launcher
// script are found, the start is logged ("[Cloud] Spawning: ..." without the configuration or the
// grant token) and the run goes to its end. Throws CloudLaunchError with the text the page shows.
#pragma once

#include "core/cloud_launcher/modal_launches.h"
#include "core/cloud_launcher/modal_python.h"

#include <functional>
#include <ostream>
#include <string>

namespace tavro::cloud_launcher {

struct ModalRunRequest {
  std::string script_name;  // as the page named it
  std::string config_json;
  std::string job_id;
  std::string grant_token;
};

// Answers the launcher's exit code (ModalLaunches::run). `find_places` is asked once, after the script's
// name passed the allow-list.
int launch_modal_run(ModalLaunches& runs, const ModalRunRequest& request,
                     const std::function<ModalPythonSearch()>& find_places, const ModalRunEvents& events, std::ostream& log);

}  // namespace tavro::cloud_launcher
