// The secure-store commands' rules over the credential store: one record per key, named
// "<key>.tavro-desktop", holding the value as UTF-16 little-endian code units (at most 1,280 units,
// 2,560 bytes) under the user name `key` (at most 513 bytes). Failures throw AccountError with
// texts that never contain the value.
#pragma once

#include "core/accounts/account_error.h"
#include "platform/credentials/credential_vault.h"

#include <optional>
#include <string>

namespace tavro::accounts {

inline constexpr const char* kSecureStoreService = "tavro-desktop";

void secure_store_set(credentials::CredentialVault& vault, const std::string& key, std::string value);
std::optional<std::string> secure_store_get(credentials::CredentialVault& vault, const std::string& key);
void secure_store_delete(credentials::CredentialVault& vault, const std::string& key);

}  // namespace tavro::accounts
