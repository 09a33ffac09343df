// deps: list, inspect, install and remove the runtime packages of the external runtime folder
// through the dependency manager, as the window's dependency commands do.
#include "app/cli/group_commands.h"
#include "core/dependencies/package_install.h"
#include "core/dependencies/package_state.h"
#include "core/dependencies/package_uninstall.h"
#include "core/package_registry/catalog_types.h"
#include "types/command_results.h"

namespace tavro::cli {

namespace {

// The ids "a" and "b" give "a, b": the separator goes in only once the text is no longer empty,
// and an empty list gives an empty text.
std::string join_ids(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) out += (out.empty() ? "" : ", ") + id;
  return out;
}

// Resolves the ids first, then installs them in one call. The closing line is reached only when
// that call returns, so a failure or a cancel that throws prints no success.
void deps_install(CliSession& session, const CliCommandLine& leaf) {
  // Passing true hands the run's cancel token to the environment, so a signal from here on cancels
  // the work instead of ending the process.
  dependencies::DependencyEnvironment env = session.dependency_environment(true);
  std::vector<std::string> ids;
  // With --all, any --package values are ignored and every listed package is asked for, including
  // those already installed.
  if (cli_flag(leaf, "all")) {
    for (const auto& package : dependencies::list_runtime_packages(env)) ids.push_back(package.id);
  } else {
    ids = cli_option_values(leaf, "package");
  }
  dependencies::install_runtime_packages(env, session.dependency_lock(), ids);
  print_cli_line("dependency install complete");
}

void deps_uninstall(CliSession& session, const CliCommandLine& leaf) {
  const std::vector<std::string> ids = cli_option_values(leaf, "package");
  // Checked before the environment is requested, so a call without packages fails while the
  // session still has nothing to cancel.
  if (ids.empty()) throw CliError("deps uninstall requires at least one --package value");
  dependencies::DependencyEnvironment env = session.dependency_environment(true);
  dependencies::uninstall_runtime_packages(env, session.dependency_lock(), ids);
  print_cli_line("dependency uninstall complete");
}

void deps_installed(CliSession& session, const CliCommandLine& leaf) {
  // A read-only query leaves the session not cancellable, so a signal during it ends the process
  // at once.
  const auto installed = dependencies::get_installed_dependencies(session.dependency_environment());
  if (cli_flag(leaf, "json")) return print_cli_json(types::encode_installed_dependencies_result(installed));
  // A record under key "k" with package name "p" and version "1.0" prints as "k: p==1.0".
  for (const auto& [key, record] : installed) print_cli_line(key + ": " + record.package_name + "==" + record.version);
}

void deps_list(CliSession& session, const CliCommandLine& leaf) {
  const auto packages = dependencies::list_runtime_packages(session.dependency_environment());
  if (cli_flag(leaf, "json")) return print_cli_json(package_registry::encode_runtime_package_list_result(packages));
  // A required package "p" that is absent prints as "p (required, not installed): " followed by
  // its description.
  for (const auto& p : packages)
    print_cli_line(p.id + " (" + (p.required ? "required" : "optional") + ", " + (p.installed ? "installed" : "not installed") +
                   "): " + p.description);
}

void deps_status(CliSession& session, const CliCommandLine& leaf) {
  const auto status = dependencies::compute_dependency_status(session.dependency_environment());
  if (cli_flag(leaf, "json")) return print_cli_json(types::write_dependency_status(status));
  print_cli_line("dependency status: " + status.status);
  for (const auto& detail : status.details) print_cli_line(" - " + detail);
  // The package line is left out when nothing is installed, so the output does not end in an empty
  // list.
  if (!status.installed_packages.empty()) print_cli_line("installed packages: " + join_ids(status.installed_packages));
}

}  // namespace

// Picks the handler by the leaf's exact name. `leaf` points into `group`, which therefore has to
// stay alive until the handler returns. An unknown name throws before any dependency work starts.
void cli_deps_command(CliSession& session, const CliCommandLine& group) {
  const auto [name, leaf] = cli_leaf("deps", group);
  if (name == "list") return deps_list(session, *leaf);
  if (name == "status") return deps_status(session, *leaf);
  if (name == "install") return deps_install(session, *leaf);
  if (name == "uninstall") return deps_uninstall(session, *leaf);
  if (name == "installed") return deps_installed(session, *leaf);
  throw unsupported_subcommand("deps", name);
}

}  // namespace tavro::cli
