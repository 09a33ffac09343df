// The sign-in and secure-store commands: github_sign_in, github_refresh_jwt, google_sign_in,
// google_refresh_token, secure_store_set, secure_store_get, secure_store_delete.
#pragma once

#include "commands/surface/command_table.h"

namespace tavro::accounts {

void register_account_commands(shell::CommandTable& table);

}  // namespace tavro::accounts
