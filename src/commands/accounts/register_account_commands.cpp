/*
 * Connects the account commands to the sign-in, token, credential and avatar functions. Each
 * handler reads its arguments by name, calls one of those functions with state taken from
 * app.services.accounts, and turns the result into Json. Browser sign-ins go through sign_in_run,
 * which takes a turn from the shared AccountService; refreshes go through token_calls, which takes
 * none. cancel_sign_in reaches a waiting sign-in only through that shared service, from a separate
 * command call.
 */
#include "commands/accounts/register_account_commands.h"

#include "core/accounts/account_service.h"
#include "core/accounts/avatar_cache.h"
#include "core/accounts/secure_store.h"
#include "core/accounts/sign_in_flows.h"
#include "platform/known_folders.h"

namespace tavro::accounts {

using accounts::AccountService;
using accounts::avatar_cache_folder;
using accounts::AvatarCopy;
using accounts::cache_avatar;
using accounts::github_refresh_jwt;
using accounts::github_sign_in;
using accounts::google_refresh_token;
using accounts::google_sign_in;
using accounts::secure_store_delete;
using accounts::secure_store_get;
using accounts::secure_store_set;
using accounts::SignInRun;
using accounts::TokenCalls;
using surface::AppHandle;
using surface::CommandArgs;
using surface::CommandError;
using surface::CommandMode;
using surface::Json;
using surface::value_command;

namespace {

// Gathers what a browser sign-in needs from the app. Calling it has an effect of its own, since it
// takes the turn, so it belongs exactly once in each sign-in. The callbacks hold app and its
// account service by reference, so the run must not outlive them; the handlers pass it as a
// temporary straight into the sign-in call.
SignInRun sign_in_run(const AppHandle& app) {
  AccountService& accounts = app.services.accounts;
  SignInRun run;
  run.settings = accounts.settings();
  run.open_browser = [&app](const std::string& url) { return app.opener.open(url); };
  // Hands the address and the cause to the page as an event, so the sign-in can go on without
  // open_browser having worked.
  run.show_address = [&app](const std::string& url, const std::string& cause) {
    app.emit("sign-in-address", Json{{"url", url}, {"cause", cause}});
  };
  run.wait.timeout = accounts.callback_timeout();
  // Follows the state of the whole service, whereas withdrawn below concerns this one turn.
  run.wait.cancelled = [&accounts] { return accounts.closing(); };
  // This sign-in's turn: a later sign-in or cancel_sign_in ends its wait, which closes its
  // callback listener.
  const std::uint64_t turn = accounts.begin_sign_in();
  // The turn is captured by value, because each run has to compare its own number with whichever
  // one the service holds as current.
  run.wait.withdrawn = [&accounts, turn] { return !accounts.sign_in_current(turn); };
  return run;
}

// A refresh opens no browser and waits for no callback, so it calls no begin_sign_in and leaves a
// waiting sign-in undisturbed.
TokenCalls token_calls(const AppHandle& app) { return TokenCalls{app.services.accounts.settings(), nullptr}; }

}  // namespace

// The handlers capture nothing and fetch settings, vault and service from app when they run, so a
// command sees the state at the time of the call, not at registration.
void register_account_commands(surface::CommandTable& table) {
  // The avatar's local copy: {"path"} when written, {"rateLimited": true} after a 429 answer.
  table.add("cache_user_avatar", CommandMode::AsyncBlocking, value_command([](const CommandArgs& args, const AppHandle& app) {
              const std::string url = args.text("url");
              const std::string provider = args.text("provider");
              const std::string uid = args.text("uid");
              const auto app_data = platform::app_data_dir();
              // Thrown outside the try below, and so carries the full prefix itself; inside it,
              // the prefix could be added a second time.
              if (!app_data) throw CommandError("Failed to download the avatar: the application data folder is unknown");
              AvatarCopy copy;
              try {
                copy = cache_avatar(url, provider, uid, avatar_cache_folder(*app_data), app.services.accounts.settings().ca_bundle);
              } catch (const std::runtime_error& e) {
                throw CommandError(std::string("Failed to download the avatar: ") + e.what());
              }
              // Must be tested before the path: the next line dereferences copy.path, which relies
              // on cache_avatar setting it whenever rate_limited is false.
              if (copy.rate_limited) return Json{{"rateLimited", true}};
              return Json{{"path", copy.path->string()}};
            }));

  // Every body waits on the network, the browser or the credential store: the blocking pool.
  table.add("github_sign_in", CommandMode::AsyncBlocking, value_command([](const CommandArgs& args, const AppHandle& app) {
              const std::string client_id = args.text("clientId");
              return Json(types::write_github_credential(github_sign_in(sign_in_run(app), client_id)));
            }));
  // Ends the browser sign-in that is waiting for its callback; it fails with "Sign-in cancelled.".
  table.add("cancel_sign_in", CommandMode::SyncInline, value_command([](const CommandArgs&, const AppHandle& app) {
              // The null reply says nothing about whether a sign-in was waiting.
              app.services.accounts.cancel_sign_in();
              return Json(nullptr);
            }));
  // Renewal needs both the access token and the JWT now in use, and replies with a credential in
  // the same form as github_sign_in.
  table.add("github_refresh_jwt", CommandMode::AsyncBlocking,
            value_command([](const CommandArgs& args, const AppHandle& app) {
              const std::string access = args.text("accessToken");
              const std::string jwt = args.text("currentJwt");
              return Json(types::write_github_credential(github_refresh_jwt(token_calls(app), access, jwt)));
            }));
  table.add("google_sign_in", CommandMode::AsyncBlocking, value_command([](const CommandArgs& args, const AppHandle& app) {
              const std::string client_id = args.text("clientId");
              // The secret may be left out; present or not, it is passed on as it is, and
              // google_refresh_token below treats it the same way.
              const auto secret = args.optional_text("clientSecret");
              return Json(types::write_google_token_set(google_sign_in(sign_in_run(app), client_id, secret)));
            }));
  table.add("google_refresh_token", CommandMode::AsyncBlocking,
            value_command([](const CommandArgs& args, const AppHandle& app) {
              const std::string client_id = args.text("clientId");
              const std::string refresh = args.text("refreshToken");
              const auto secret = args.optional_text("clientSecret");
              return Json(types::write_google_refreshed_tokens(google_refresh_token(token_calls(app), client_id, refresh, secret)));
            }));
  // Replies null on success, so the stored value is not echoed back to the page.
  table.add("secure_store_set", CommandMode::AsyncBlocking, value_command([](const CommandArgs& args, const AppHandle& app) {
              const std::string key = args.text("key");
              secure_store_set(app.services.accounts.vault(), key, args.text("value"));
              return Json(nullptr);
            }));
  table.add("secure_store_get", CommandMode::AsyncBlocking, value_command([](const CommandArgs& args, const AppHandle& app) {
              const std::string key = args.text("key");
              auto value = secure_store_get(app.services.accounts.vault(), key);
              // An absent entry is a null reply rather than a failure, so the caller has to test
              // for null.
              return value ? Json(std::move(*value)) : Json(nullptr);
            }));
  table.add("secure_store_delete", CommandMode::AsyncBlocking,
            value_command([](const CommandArgs& args, const AppHandle& app) {
              const std::string key = args.text("key");
              secure_store_delete(app.services.accounts.vault(), key);
              return Json(nullptr);
            }));
}

}  // namespace tavro::accounts
