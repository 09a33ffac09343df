// A minisign key pair made for one test run, with the public key and signatures in the forms the
// updater reads (base64 of the minisign file texts).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavro::testing {

class MinisignSigner {
 public:
  MinisignSigner();
  // The base64 text of the public-key file (what the updater's configuration holds).
  std::string public_key() const;
  // The base64 text of a prehashed signature file over `data`.
  std::string sign(std::string_view data, std::string_view trusted_comment = "timestamp:1700000000\tfile:package") const;

 private:
  std::array<std::uint8_t, 8> key_id_{};
  std::array<std::uint8_t, 32> public_key_{};
  std::array<std::uint8_t, 64> secret_key_{};
};

std::string base64(std::string_view bytes);

}  // namespace tavro::testing
