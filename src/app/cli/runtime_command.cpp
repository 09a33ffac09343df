// runtime: whether the external runtime folder and its packages are ready, and installing it.
#include "app/cli/group_commands.h"
#include "core/dependencies/package_state.h"
#include "core/external_bundle/external_runtime.h"
#include "types/command_results.h"

namespace tavro::cli {

namespace {

void runtime_check(CliSession& session, const CliCommandLine& leaf) {
  const dependencies::DependencyEnvironment env = session.dependency_environment();
  // One after the other: the external check computes a dependency status of its own first.
  const types::ExternalStatus external = external_bundle::check_external_resources(env);
  const types::DependencyStatus dependencies = dependencies::compute_dependency_status(env);
  if (cli_flag(leaf, "json")) {
    OrderedJson report = OrderedJson::object();
    report["external"] = types::write_external_status(external);
    report["dependencies"] = types::write_dependency_status(dependencies);
    return print_cli_json(report);
  }
  print_cli_line("external resources: " + external.status);
  if (external.bundle_version) print_cli_line("bundle version: " + *external.bundle_version);
  for (const auto& detail : external.details) print_cli_line(" - " + detail);
  print_cli_line("dependency status: " + dependencies.status);
  for (const auto& detail : dependencies.details) print_cli_line(" - " + detail);
}

void runtime_install(CliSession& session) {
  // Progress goes only to the window's events, of which a command-line run has none.
  external_bundle::download_external_runtime(session.dependency_environment(true), session.dependency_lock(), {});
  print_cli_line("runtime install complete");
}

}  // namespace

void cli_runtime_command(CliSession& session, const CliCommandLine& group) {
  const auto [name, leaf] = cli_leaf("runtime", group);
  if (name == "check") return runtime_check(session, *leaf);
  if (name == "install") return runtime_install(session);
  throw unsupported_subcommand("runtime", name);
}

}  // namespace tavro::cli
