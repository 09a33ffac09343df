/*
 * Builds the table that maps command names to handlers by passing one empty table through the
 * registration function of each family in turn. main builds it once, before the transport starts,
 * and its two dispatch callbacks hold it by reference, so the table has to live until the
 * transport returns. Registering runs no command: the dispatcher finds the entries by name later.
 */
#include "app/command_registry.h"

#include "app/shell_commands.h"
#include "commands/accounts/register_account_commands.h"
#include "commands/analytics/register_analytics_commands.h"
#include "commands/cloud/register_cloud_commands.h"
#include "commands/dependencies/register_dependency_commands.h"
#include "commands/discord_rpc/register_discord_commands.h"
#include "commands/external_bundle/register_external_bundle_commands.h"
#include "commands/files/register_files_commands.h"
#include "commands/hub/register_hub_commands.h"
#include "commands/integration/integration_commands.h"
#include "commands/jobs/register_jobs_commands.h"
#include "commands/jobs/system_job_environment.h"
#include "commands/marketplace/register_marketplace_commands.h"
#include "commands/media/media_commands.h"
#include "commands/plugins/register_plugin_commands.h"
#include "commands/preview/preview_commands.h"
#include "commands/studio/studio_commands.h"
#include "commands/system/register_system_commands.h"

namespace tavro::app {

// The families are independent of each other: what one builds for another (the job environment the
// integration service's jobs and the studio's runs use) is handed over here.
surface::CommandTable build_command_table() {
  surface::CommandTable table;
  // The access table in command_access.h lists its rows in this order of families, so a family
  // added or moved here needs the same place there.
  register_shell_commands(table);
  files::register_files_commands(table);
  system::register_system_commands(table);
  dependencies::register_dependency_commands(table);
  external_bundle::register_external_bundle_commands(table);
  media::register_media_commands(table);
  jobs::register_jobs_commands(table);
  marketplace::register_marketplace_commands(table);
  plugins::register_plugin_commands(table);
  hub::register_hub_commands(table);
  preview::register_preview_commands(table);
  // The job environment is passed on, not called here; the studio registration below gets the same
  // one.
  integration::register_integration_commands(table, jobs::system_job_environment);
  discord_rpc::register_discord_commands(table);
  analytics::register_analytics_commands(table);
  studio::register_studio_commands(table, jobs::system_job_environment);
  accounts::register_account_commands(table);
  cloud::register_cloud_commands(table);
  return table;
}

}  // namespace tavro::app
