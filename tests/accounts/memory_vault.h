// An in-memory credential store for tests: records by target, with a failure to inject and a way
// to plant a raw blob, as another program writing the same target would.
#pragma once

#include "platform/credentials/credential_vault.h"

#include <map>
#include <mutex>

namespace tavro::testing {

// write, read and remove look at `fail` before they touch a record, so an injected failure leaves
// the stored data as it was. plant, blob and user ignore `fail`, which lets a test prepare or
// inspect records while it is set. One mutex guards the map, because sign-in commands may run on
// other threads.
class MemoryVault final : public credentials::CredentialVault {
 public:
  std::optional<credentials::VaultError> write(const std::string& target, const std::string& user,
                                            const credentials::SecretBytes& blob) override {
    std::lock_guard lock(mutex_);
    if (fail) return fail;
    // Replaces the whole record, user and blob together, if the target already exists.
    records_[target] = {user, blob.bytes()};
    return std::nullopt;
  }
  std::variant<credentials::SecretBytes, credentials::VaultError> read(const std::string& target) override {
    std::lock_guard lock(mutex_);
    if (fail) return *fail;
    auto it = records_.find(target);
    // A missing target is an error value here and not an empty secret, so the caller can tell the
    // two apart.
    if (it == records_.end()) return credentials::VaultError{credentials::VaultFailure::NotFound, "not found"};
    return credentials::SecretBytes(it->second.blob);
  }
  std::optional<credentials::VaultError> remove(const std::string& target) override {
    std::lock_guard lock(mutex_);
    if (fail) return fail;
    // erase returns the number of records removed; zero means there was nothing under the target.
    if (records_.erase(target) == 0) return credentials::VaultError{credentials::VaultFailure::NotFound, "not found"};
    return std::nullopt;
  }

  void plant(const std::string& target, std::vector<unsigned char> blob) {
    std::lock_guard lock(mutex_);
    // A planted record has an empty user, and its bytes are kept exactly as given, without any
    // check of their encoding.
    records_[target] = {"", std::move(blob)};
  }
  std::optional<std::vector<unsigned char>> blob(const std::string& target) {
    std::lock_guard lock(mutex_);
    auto it = records_.find(target);
    if (it == records_.end()) return std::nullopt;
    // Returns a copy, so the result stays valid after the lock is released and the record changes.
    return it->second.blob;
  }
  std::optional<std::string> user(const std::string& target) {
    std::lock_guard lock(mutex_);
    auto it = records_.find(target);
    if (it == records_.end()) return std::nullopt;
    return it->second.user;
  }

  // Every call fails with this while set.
  std::optional<credentials::VaultError> fail;

 private:
  struct Record {
    std::string user;
    std::vector<unsigned char> blob;
  };
  std::mutex mutex_;
  std::map<std::string, Record> records_;
};

}  // namespace tavro::testing
