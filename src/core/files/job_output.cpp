#include "core/files/job_output.h"

#include "core/pipeline/run_pipeline_job.h"

namespace tavro::files {

namespace fs = std::filesystem;

NewFile create_job_output(FileAccess& access, const std::string& output_file, const std::vector<std::string>& inputs) {
  const fs::path given(output_file);
  if (!given.has_extension() && given.filename().string().ends_with("-frames")) {
    access.create_folder(output_file);
    return {given, false, {}};
  }
  NewFile made = access.create_output(output_file, inputs, Missing::PassThrough,
                                      [](const fs::path& output) { return pipeline::partial_output_path(output); });
  // Both are the application's from their creation: a run killed meanwhile leaves them to the
  // start-up clean-up and to the next run of this output (FileAccess::create_new takes its own
  // empty placeholder again); FileAccess::settle removes what stayed empty.
  if (made.created) access.made(made.path);
  for (const auto& partial : made.companions) access.made(partial);
  return made;
}

}  // namespace tavro::files
