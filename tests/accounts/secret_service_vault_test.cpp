// Runs inside a private D-Bus session with gnome-keyring (with_keyring.sh): the real Secret Service.
#include "core/accounts/secure_store.h"
#include "platform/credentials/credential_vault.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// Two vault objects talk to the same service. What one writes, replaces or deletes must show
// through the other, so neither may answer from a copy of its own.
TEST(SecretServiceVault, KeepsValuesAcrossStoresUntilDeleted) {
  auto vault = credentials::make_secret_service_vault();
  // The emoji takes four bytes in UTF-8 and two units in UTF-16, so the value also tests the
  // conversion both ways.
  const std::string value = "eyJhbGciOi.\xF0\x9F\x98\x80.sig";
  accounts::secure_store_set(*vault, "auth_id_token", value);
  // The leading blank is part of the key and makes a separate record.
  accounts::secure_store_set(*vault, " auth_id_token", "other");
  auto again = credentials::make_secret_service_vault();  // a later run of the application
  EXPECT_EQ(accounts::secure_store_get(*again, "auth_id_token"), value);
  EXPECT_EQ(accounts::secure_store_get(*again, " auth_id_token"), "other");
  accounts::secure_store_set(*again, "auth_id_token", "second");
  EXPECT_EQ(accounts::secure_store_get(*vault, "auth_id_token"), "second") << "a second write replaces the record";
  accounts::secure_store_delete(*again, "auth_id_token");
  EXPECT_EQ(accounts::secure_store_get(*vault, "auth_id_token"), std::nullopt);
  // The record is already gone; deleting it again is no failure.
  EXPECT_NO_THROW(accounts::secure_store_delete(*vault, "auth_id_token"));
  EXPECT_EQ(accounts::secure_store_get(*vault, "never"), std::nullopt);
}

}  // namespace
}  // namespace tavro
