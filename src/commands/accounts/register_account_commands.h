// The sign-in, secure-store and avatar commands: github_sign_in, github_refresh_jwt, google_sign_in,
// google_refresh_token, secure_store_set, secure_store_get, secure_store_delete, cache_user_avatar.
#pragma once

#include "commands/surface/command_table.h"

namespace tavro::accounts {

void register_account_commands(surface::CommandTable& table);

}  // namespace tavro::accounts
