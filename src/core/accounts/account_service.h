// The application's sign-in and secure-store service: the credential store, the sign-in addresses
// and the callback wait's settings. Built once by the application context; its exit step ends any
// sign-in still waiting for its browser callback so that the blocking pool can be joined.
#pragma once

#include "core/accounts/sign_in_settings.h"
#include "platform/credentials/credential_vault.h"

#include <atomic>
#include <chrono>
#include <cstdint>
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

  // Browser sign-ins take turns: each start takes a new turn, which ends the callback wait of the
  // one before (a user who picked the other provider); a cancel ends the current one.
  std::uint64_t begin_sign_in() { return ++sign_in_turn_; }
  void cancel_sign_in() { ++sign_in_turn_; }
  bool sign_in_current(std::uint64_t turn) const { return sign_in_turn_.load() == turn; }

 private:
  std::unique_ptr<credentials::CredentialVault> vault_;
  SignInSettings settings_;
  std::chrono::milliseconds callback_timeout_{std::chrono::seconds(180)};
  std::atomic<bool> closing_{false};
  std::atomic<std::uint64_t> sign_in_turn_{0};
};

}  // namespace tavro::accounts
