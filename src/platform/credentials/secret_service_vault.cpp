#include "platform/credentials/credential_vault.h"

#include <libsecret/secret.h>

namespace tavro::platform {

namespace {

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
VaultError classify(GError* error) {
  VaultError out{VaultFailure::Platform, error && error->message ? error->message : "unknown error"};
  if (error && (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
                (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)))
    out.kind = VaultFailure::NoAccess;
  if (error) g_error_free(error);
  return out;
}

class SecretServiceVault final : public CredentialVault {
 public:
  std::optional<VaultError> write(const std::string& target, const std::string& user, const SecretBytes& blob) override {
    SecretValue* value =
        secret_value_new(reinterpret_cast<const gchar*>(blob.data()), static_cast<gssize>(blob.size()), "application/octet-stream");
    GError* error = nullptr;
    const std::string label = "Tavro: " + user;
    const gboolean ok = secret_password_store_binary_sync(tavro_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                                          nullptr, &error, "target", target.c_str(), "user", user.c_str(),
                                                          nullptr);
    secret_value_unref(value);
    if (!ok) return classify(error);
    return std::nullopt;
  }

  std::variant<SecretBytes, VaultError> read(const std::string& target) override {
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(tavro_schema(), nullptr, &error, "target", target.c_str(), nullptr);
    if (error) return classify(error);
    if (!value) return VaultError{VaultFailure::NotFound, "No matching entry found in secure storage"};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    SecretBytes out(reinterpret_cast<const unsigned char*>(bytes), length);
    secret_value_unref(value);
    return out;
  }

  std::optional<VaultError> remove(const std::string& target) override {
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_sync(tavro_schema(), nullptr, &error, "target", target.c_str(), nullptr);
    if (error) return classify(error);
    if (!removed) return VaultError{VaultFailure::NotFound, "No matching entry found in secure storage"};
    return std::nullopt;
  }
};

}  // namespace

std::unique_ptr<CredentialVault> make_secret_service_vault() { return std::make_unique<SecretServiceVault>(); }

}  // namespace tavro::platform
