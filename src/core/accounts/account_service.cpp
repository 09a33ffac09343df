/*
 * Moves the credential vault and the sign-in settings into the service, which then owns both.
 */
#include "core/accounts/account_service.h"

namespace tavro::accounts {

AccountService::AccountService(std::unique_ptr<credentials::CredentialVault> vault, SignInSettings settings)
    : vault_(std::move(vault)), settings_(std::move(settings)) {}

}  // namespace tavro::accounts
