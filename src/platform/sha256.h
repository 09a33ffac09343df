#pragma once
// SHA-256: the one digest routine of the back end, fed in pieces, from memory or from a file.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace tavro::platform {

// An incremental SHA-256 digest. A digest that cannot start throws std::runtime_error.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void add(const void* data, std::size_t size);
  void add(std::string_view bytes) { add(bytes.data(), bytes.size()); }
  // The digest of everything added; the object is spent afterwards.
  std::array<unsigned char, 32> finish();
  // The same as 64 lower-case hexadecimal characters.
  std::string finish_hex();

 private:
  std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st*)> ctx_;
};

// Lower-case hexadecimal SHA-256 of `bytes`.
std::string sha256_hex(std::string_view bytes);

// Lower-case hexadecimal SHA-256 of what `fd` reads from its offset to its end, through one reused
// buffer. A failed read throws std::system_error with its errno.
std::string sha256_hex_of_fd(int fd, std::size_t buffer_bytes = std::size_t{1} << 20);

// The digest a record's checksum field gives: 64 hexadecimal digits of either case, Unicode white
// space around them allowed; answered in lower case. Nothing for any other text.
std::optional<std::string> sha256_hex_from_text(std::string_view text);

}  // namespace tavro::platform
