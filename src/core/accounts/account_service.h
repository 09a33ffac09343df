// The application's sign-in and secure-store service: the credential store, the sign-in addresses
// and the callback wait's settings. Built once by the application context; its exit step ends any
// sign-in still waiting for its browser callback so that the blocking pool can be joined.
#pragma once

#include "core/accounts/sign_in_settings.h"
#include "platform/credentials/credential_vault.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace tavro::accounts {

class AccountService {
 public:
  AccountService(std::unique_ptr<credentials::CredentialVault> vault, SignInSettings settings);

  credentials::CredentialVault& vault() { return *vault_; }
  const SignInSettings& settings() const { return settings_; }

  // How long a sign-in waits for its browser callback (180 s).
  std::chrono::milliseconds callback_timeout() const { return callback_timeout_; }
  void set_callback_timeout(std::chrono::milliseconds timeout) { callback_timeout_ = timeout; }

  // Ends the running and later callback waits with the cancel text.
  void close() { closing_ = true; }
  bool closing() const { return closing_; }

 private:
  std::unique_ptr<credentials::CredentialVault> vault_;
  SignInSettings settings_;
  std::chrono::milliseconds callback_timeout_{std::chrono::seconds(180)};
  std::atomic<bool> closing_{false};
};

}  // namespace tavro::accounts
