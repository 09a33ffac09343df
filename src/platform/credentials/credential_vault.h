// The operating system's credential store as the secure-store commands see it: records named by a
// target, each holding a user name and a secret blob. The commands apply the record rules (name and
// size limits, encodings, texts) above this interface, so every store answers alike; tests put an
// in-memory store in its place.
#pragma once

#include "platform/credentials/secret_bytes.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace tavro::credentials {

enum class VaultFailure {
  NotFound,  // no record under the target
  NoAccess,  // the store cannot be reached (no session service, locked, refused)
  Platform,  // any other failure of the store
};

struct VaultError {
  VaultFailure kind;
  std::string text;  // the store's own description; never holds the secret
};

class CredentialVault {
 public:
  virtual ~CredentialVault() = default;
  // Creates or replaces the record. A failed write leaves an earlier record as it was.
  virtual std::optional<VaultError> write(const std::string& target, const std::string& user, const SecretBytes& blob) = 0;
  virtual std::variant<SecretBytes, VaultError> read(const std::string& target) = 0;
  virtual std::optional<VaultError> remove(const std::string& target) = 0;
};

// The current user's store: the Secret Service's default (login) collection, which stays on this
// machine. Every call goes to the service; nothing is cached.
std::unique_ptr<CredentialVault> make_secret_service_vault();

}  // namespace tavro::credentials