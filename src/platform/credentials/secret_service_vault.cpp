/*
 * Keeps credentials in the desktop's Secret Service through libsecret, which is loaded at run
 * time. Each vault operation first fetches the shared function table and answers with a Platform
 * error when there is none. Otherwise it makes one synchronous libsecret call and turns a GError
 * into a VaultError. Reading and removing match on the target attribute alone. The table and the
 * schema are built on first use and then shared by all calls.
 */
#include "platform/credentials/credential_vault.h"

#include "platform/lazy/lazy_library.h"

#include <optional>

#include <libsecret/secret.h>

namespace tavro::credentials {

namespace {

// libsecret and the GLib it brings are opened on the first credential call, not at start-up.
struct SecretApi {
  // decltype takes the signatures from the headers without calling the functions, so the program
  // needs no link to the library for them.
  decltype(&secret_value_new) value_new;
  decltype(&secret_value_get) value_get;
  decltype(&secret_value_unref) value_unref;
  decltype(&secret_password_store_binary_sync) store;
  decltype(&secret_password_lookup_binary_sync) lookup;
  decltype(&secret_password_clear_sync) clear;
  decltype(&secret_error_get_quark) secret_error;
  decltype(&g_dbus_error_quark) dbus_error;
  decltype(&g_io_error_quark) io_error;
  decltype(&g_error_free) error_free;
};

// Fn is deduced from the table's field, so the cast gives the symbol exactly the type declared
// there.
template <class Fn>
bool find(lazy::LazyLibrary& library, Fn& fn, const char* name) {
  fn = reinterpret_cast<Fn>(library.symbol(name));
  return fn != nullptr;
}

// Null when the library cannot be loaded.
const SecretApi* secret_api() {
  // Initialised once, even when several threads make the first call together. A failed load is
  // remembered too, so later calls do not try again.
  static const std::optional<SecretApi> api = []() -> std::optional<SecretApi> {
    // Static, so that the library object outlives this lambda along with the pointers taken from
    // it.
    static lazy::LazyLibrary library(TAVRO_SECRET_SONAME);
    SecretApi a{};
    // One missing symbol rejects the whole table, so callers need no null check for single
    // functions.
    const bool ok = find(library, a.value_new, "secret_value_new") && find(library, a.value_get, "secret_value_get") &&
                    find(library, a.value_unref, "secret_value_unref") &&
                    find(library, a.store, "secret_password_store_binary_sync") &&
                    find(library, a.lookup, "secret_password_lookup_binary_sync") &&
                    find(library, a.clear, "secret_password_clear_sync") &&
                    find(library, a.secret_error, "secret_error_get_quark") &&
                    find(library, a.dbus_error, "g_dbus_error_quark") && find(library, a.io_error, "g_io_error_quark") &&
                    find(library, a.error_free, "g_error_free");
    if (!ok) return std::nullopt;
    return a;
  }();
  return api ? &*api : nullptr;
}

VaultError unavailable() { return {VaultFailure::Platform, "The Secret Service library (libsecret) could not be loaded"}; }

// With SECRET_SCHEMA_NONE the schema name takes part in matching, so renaming it would hide
// records already stored. The null name ends the attribute list.
const SecretSchema* tavro_schema() {
  static const SecretSchema schema = {
      "com.tavro.app.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Errors that mean the service itself could not be reached or refused to open its collection.
VaultError classify(const SecretApi& api, GError* error) {
  // Copies the message before the error is freed below; this function takes over the caller's
  // GError.
  VaultError out{VaultFailure::Platform, error && error->message ? error->message : "unknown error"};
  if (error && (error->domain == api.dbus_error() || error->domain == api.io_error() ||
                (error->domain == api.secret_error() && error->code == SECRET_ERROR_IS_LOCKED)))
    out.kind = VaultFailure::NoAccess;
  if (error) api.error_free(error);
  return out;
}

class SecretServiceVault final : public CredentialVault {
 public:
  std::optional<VaultError> write(const std::string& target, const std::string& user, const SecretBytes& blob) override {
    const SecretApi* api = secret_api();
    if (!api) return unavailable();
    // libsecret copies the bytes into its own value, so the blob stays with the caller.
    SecretValue* value =
        api->value_new(reinterpret_cast<const gchar*>(blob.data()), static_cast<gssize>(blob.size()), "application/octet-stream");
    GError* error = nullptr;
    const std::string label = "Tavro: " + user;
    // The attributes are variadic name and value pairs, and the final null ends them; without it
    // the call would read past its arguments.
    const gboolean ok = api->store(tavro_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error,
                                   "target", target.c_str(), "user", user.c_str(), nullptr);
    // Released before the result is tested, so success and failure both free it.
    api->value_unref(value);
    if (!ok) return classify(*api, error);
    return std::nullopt;
  }

  std::variant<SecretBytes, VaultError> read(const std::string& target) override {
    const SecretApi* api = secret_api();
    if (!api) return unavailable();
    GError* error = nullptr;
    SecretValue* value = api->lookup(tavro_schema(), nullptr, &error, "target", target.c_str(), nullptr);
    // Must come before the null test: a lookup returns null both on failure and when nothing
    // matches, and only the error tells them apart.
    if (error) return classify(*api, error);
    if (!value) return VaultError{VaultFailure::NotFound, "No matching entry found in secure storage"};
    gsize length = 0;
    const gchar* bytes = api->value_get(value, &length);
    // The bytes belong to the value, so they are copied before it is released.
    SecretBytes out(reinterpret_cast<const unsigned char*>(bytes), length);
    api->value_unref(value);
    return out;
  }

  std::optional<VaultError> remove(const std::string& target) override {
    const SecretApi* api = secret_api();
    if (!api) return unavailable();
    GError* error = nullptr;
    const gboolean removed = api->clear(tavro_schema(), nullptr, &error, "target", target.c_str(), nullptr);
    // As in read(), a false result without an error means that nothing matched.
    if (error) return classify(*api, error);
    if (!removed) return VaultError{VaultFailure::NotFound, "No matching entry found in secure storage"};
    return std::nullopt;
  }
};

}  // namespace

// Loads nothing and contacts no service, so a missing library shows only at the first read, write
// or remove.
std::unique_ptr<CredentialVault> make_secret_service_vault() { return std::make_unique<SecretServiceVault>(); }

}  // namespace tavro::credentials
