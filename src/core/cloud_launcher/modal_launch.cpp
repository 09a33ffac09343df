/*
 * Gathers the inputs of one launcher run step by step, then hands them to ModalLaunches::run and
 * answers its exit code. An exception in an earlier step leaves before the run starts.
 */
#include "core/cloud_launcher/modal_launch.h"

#include "core/cloud_launcher/cloud_script_location.h"
#include "core/cloud_launcher/cloud_script_name.h"

namespace tavro::cloud_launcher {

int launch_modal_run(ModalLaunches& runs, const ModalRunRequest& request,
                     const std::function<ModalPythonSearch()>& find_places, const ModalRunEvents& events,
                     std::ostream& log) {
  ModalRunInputs in;
  in.config_json = request.config_json;
  in.job_id = request.job_id;
  in.grant_token = request.grant_token;
  // Checked before the searches, so a refused name costs none. The run gets the normalized form,
  // "rife.py" for " RIFE.py ", while the log line below shows the name as given.
  in.script_name = validate_cloud_script_name(request.script_name);
  const ModalPythonSearch search = find_places();
  in.python = find_modal_python(search, log);
  in.launcher = find_cloud_script(search.folders, log);
  // Neither the configuration nor the grant token is ever written to a log.
  log << "[Cloud] Spawning: " << in.python.string() << " " << in.launcher.string() << " " << request.script_name
      << " <config> " << in.job_id << "\n";
  return runs.run(in, events, log);
}

}  // namespace tavro::cloud_launcher
