/*
 * Checks the layer that keeps text values in a credential vault: the target and bytes it writes,
 * its limits on keys and values, and its failure texts. Tests call secure_store_set,
 * secure_store_get and secure_store_delete on a MemoryVault, then look at the raw record or plant
 * a malformed one for the layer to read. The last test takes the longer way through the command
 * table and the application's account service.
 */
#include "accounts/memory_vault.h"
#include "core/accounts/account_service.h"
#include "commands/accounts/register_account_commands.h"
#include "core/accounts/secure_store.h"
#include "commands/surface/command_call.h"
#include "support/fake_app.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using accounts::secure_store_delete;
using accounts::secure_store_get;
using accounts::secure_store_set;
using credentials::VaultError;
using credentials::VaultFailure;
using testing::MemoryVault;

// Turns a thrown AccountError into its text. The fallback text matches none of the expected ones,
// so a call that wrongly succeeds fails the comparison; other exceptions pass through to
// googletest.
std::string failure_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const accounts::AccountError& e) {
    return e.what();
  }
  return "(no failure)";
}

// Repeats a piece of several bytes, which the string constructor cannot do, as it repeats a single
// char.
std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(SecureStore, StoresTheValueAsUtf16UnderTheKeysTarget) {
  MemoryVault vault;
  secure_store_set(vault, "auth_id_token", "h\xC3\xA9");
  // The target is the key followed by ".tavro-desktop", and the user field holds the bare key.
  EXPECT_EQ(vault.user("auth_id_token.tavro-desktop"), "auth_id_token");
  // Two bytes per unit, low byte first, without a byte order mark or terminator: h is 0x0068 and
  // \xC3\xA9 is 0x00E9, which makes four bytes.
  EXPECT_EQ(vault.blob("auth_id_token.tavro-desktop"), (std::vector<unsigned char>{'h', 0, 0xE9, 0}));
  EXPECT_EQ(secure_store_get(vault, "auth_id_token"), "h\xC3\xA9");
  secure_store_set(vault, "auth_id_token", "second");
  EXPECT_EQ(secure_store_get(vault, "auth_id_token"), "second");
  secure_store_delete(vault, "auth_id_token");
  EXPECT_EQ(secure_store_get(vault, "auth_id_token"), std::nullopt);
  EXPECT_NO_THROW(secure_store_delete(vault, "auth_id_token")) << "deleting a missing key answers null";
  EXPECT_EQ(secure_store_get(vault, "never-stored"), std::nullopt);
}

TEST(SecureStore, KeysDifferingInBlanksAreDistinct) {
  MemoryVault vault;
  secure_store_set(vault, "token", "a");
  secure_store_set(vault, " token", "b");
  EXPECT_EQ(secure_store_get(vault, "token"), "a");
  EXPECT_EQ(secure_store_get(vault, " token"), "b");
}

TEST(SecureStore, KeyAndValueLimits) {
  MemoryVault vault;
  const std::string astral = "\xF0\x9F\x98\x80";  // two UTF-16 units
  // 640 of these are 1280 units or 2560 bytes, exactly the limit on a value. The key of 513
  // characters is at its limit as well.
  const std::string at_limit = repeat(astral, 640);
  secure_store_set(vault, std::string(513, 'k'), at_limit);
  EXPECT_EQ(secure_store_get(vault, std::string(513, 'k')), at_limit);

  secure_store_set(vault, "v", "old");
  // 1281 units are 2562 bytes. The limit applies to the UTF-16 bytes, although the text speaks of
  // chars: in UTF-8 this value has just 1281 bytes.
  EXPECT_EQ(failure_of([&] { secure_store_set(vault, "v", repeat("x", 1281)); }),
            "Failed to write secure value: Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
  EXPECT_EQ(failure_of([&] { secure_store_set(vault, "v", at_limit + "x"); }),
            "Failed to write secure value: Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
  EXPECT_EQ(secure_store_get(vault, "v"), "old") << "a refused write keeps the earlier value";

  // One character over the limit. The key is checked in the same way for set, get and delete, so
  // the three give the same text.
  const std::string long_key(514, 'k');
  const std::string too_long = "Failed to initialize keyring entry: Attribute 'user' is longer than platform limit of 513 chars";
  EXPECT_EQ(failure_of([&] { secure_store_set(vault, long_key, "x"); }), too_long);
  EXPECT_EQ(failure_of([&] { secure_store_get(vault, long_key); }), too_long);
  EXPECT_EQ(failure_of([&] { secure_store_delete(vault, long_key); }), too_long);
  // The last key is an ideographic space (U+3000) and a tab, so blank includes white space beyond
  // ASCII. A key with other characters keeps its blanks, as " token" does above.
  for (const std::string blank : {"", "   ", "\xE3\x80\x80\t"}) {
    EXPECT_EQ(failure_of([&] { secure_store_set(vault, blank, "x"); }), "secure storage key is required");
    EXPECT_EQ(failure_of([&] { secure_store_get(vault, blank); }), "secure storage key is required");
    EXPECT_EQ(failure_of([&] { secure_store_delete(vault, blank); }), "secure storage key is required");
  }
}

TEST(SecureStore, BlobsThatAreNotUtf16TextAreRefused) {
  MemoryVault vault;
  // Three bytes cannot be split into two-byte units.
  vault.plant("odd.tavro-desktop", {'a', 0, 'b'});
  // Read low byte first this is 0xD800, a high surrogate without the low one that must follow it.
  vault.plant("lone.tavro-desktop", {0x00, 0xD8});
  EXPECT_EQ(failure_of([&] { secure_store_get(vault, "odd"); }), "Failed to read secure value: Data is not UTF-8 encoded");
  EXPECT_EQ(failure_of([&] { secure_store_get(vault, "lone"); }), "Failed to read secure value: Data is not UTF-8 encoded");
}

TEST(SecureStore, StoreFailuresNameTheCommandAndCauseButNeverTheValue) {
  MemoryVault vault;
  // The comparisons cover the whole message, so a value that leaked into it would fail them.
  // NoAccess and Platform each give their own wording before the vault's text.
  vault.fail = VaultError{VaultFailure::NoAccess, "Cannot autolaunch D-Bus"};
  EXPECT_EQ(failure_of([&] { secure_store_set(vault, "k", "super-secret-value"); }),
            "Failed to write secure value: Couldn't access platform secure storage: Cannot autolaunch D-Bus");
  EXPECT_EQ(failure_of([&] { secure_store_get(vault, "k"); }),
            "Failed to read secure value: Couldn't access platform secure storage: Cannot autolaunch D-Bus");
  vault.fail = VaultError{VaultFailure::Platform, "collection is read-only"};
  EXPECT_EQ(failure_of([&] { secure_store_delete(vault, "k"); }),
            "Failed to delete secure value: Platform secure storage failure: collection is read-only");
}

TEST(SecureStore, CommandsReachTheStoreThroughTheApplicationsService) {
  tavro::testing::FakeApp fake;
  auto vault = std::make_unique<MemoryVault>();
  // The service takes ownership of the vault; this pointer stays usable for as long as the service
  // in `fake` keeps it.
  MemoryVault* raw = vault.get();
  fake.fresh.accounts.emplace(std::move(vault), accounts::SignInSettings{});
  surface::CommandTable table;
  accounts::register_account_commands(table);

  EXPECT_TRUE(fake.call(table, "secure_store_set", {{"key", "auth_refresh_token"}, {"value", "r-1"}}).ok);
  EXPECT_TRUE(raw->blob("auth_refresh_token.tavro-desktop").has_value());
  auto got = fake.call(table, "secure_store_get", {{"key", "auth_refresh_token"}});
  EXPECT_EQ(got.value, "r-1");
  EXPECT_TRUE(fake.call(table, "secure_store_delete", {{"key", "auth_refresh_token"}}).ok);
  // A missing key is a successful call with a null value, not a failed one.
  auto gone = fake.call(table, "secure_store_get", {{"key", "auth_refresh_token"}});
  EXPECT_TRUE(gone.ok);
  EXPECT_TRUE(gone.value.is_null());
  // Without `value` the call is refused before anything is stored, and the refusal text arrives in
  // the result's value.
  auto refused = fake.call(table, "secure_store_set", {{"key", "k"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "invalid args `value` for command `secure_store_set`: command secure_store_set missing required key value");
}

}  // namespace
}  // namespace tavro
