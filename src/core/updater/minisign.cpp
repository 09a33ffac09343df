/*
 * Parses minisign keys and signatures and checks update packages against them with libsodium.
 * Input text is first unwrapped from an optional outer base64 layer, then split into lines and
 * decoded into fixed-size fields. Both verify functions parse the signature before they hash the
 * data, and pass the 64-byte digest to one shared check; they differ only in taking the data from
 * memory or from a file. Rejected input raises UpdateError, so a returned trusted comment means
 * that both signatures verified.
 */
#include "core/updater/minisign.h"
#include "base/text/text_forms.h"

#include <sodium.h>

#include <fstream>
#include <optional>
#include <vector>

namespace tavro::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
// The blanks and line ends taken off around a key or signature text; any other control character
// keeps it from decoding.
constexpr std::string_view kAround = " \t\r\n";

void ensure_sodium() {
  // Repeated calls are fine: sodium_init answers 1 when the library is already set up, and only a
  // negative result is a failure.
  if (sodium_init() < 0) throw UpdateError("Signature check unavailable: the crypto library failed to start");
}

// Decodes standard base64 (padding required); nothing when the text is not that.
std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  text = text::trim_bytes(text, kAround);
  // Room for the longest result plus 3 spare bytes: 100 characters give 25 * 3 + 3 = 78, while at
  // most 75 are decoded. Empty text still gets a buffer.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder stops at the first foreign character and still reports
  // success. Comparing that pointer with the end of the text is what refuses trailing characters.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

// The views point into the given text, so the caller must keep it alive; the parsers hold the
// unwrapped string in a local for this. A final line end adds no empty line, and "a\r\nb" gives
// "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The file text itself, or the text that base64 wraps when `text` is not yet a minisign file.
std::string unwrap(std::string_view text) {
  text = text::trim_bytes(text, kAround);
  if (text.substr(0, kUntrusted.size()) == kUntrusted) return std::string(text);
  // Decoded text is used only if it begins like a minisign file. A bare key line is valid base64
  // too, but lacks that beginning, so it falls through and comes back as it was.
  if (auto decoded = from_base64(text)) {
    std::string inner(decoded->begin(), decoded->end());
    if (text::trim_bytes(inner, kAround).substr(0, kUntrusted.size()) == kUntrusted) return std::string(text::trim_bytes(inner, kAround));
  }
  return std::string(text);
}

struct Signature {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

Signature parse_signature(std::string_view text) {
  const std::string file = unwrap(text);
  const auto lines = lines_of(file);
  if (lines.size() < 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted)
    throw UpdateError("Invalid update signature: not a minisign signature");
  auto sig = from_base64(lines[1]);
  // The 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature, which the
  // copies below take apart by these offsets.
  if (!sig || sig->size() != 74) throw UpdateError("Invalid update signature: malformed signature line");
  if ((*sig)[0] != 'E' || (*sig)[1] != 'D')
    throw UpdateError("Invalid update signature: only prehashed (ED) signatures are accepted");
  if (lines[2].substr(0, kTrusted.size()) != kTrusted) throw UpdateError("Invalid update signature: missing trusted comment");
  auto global = from_base64(lines[3]);
  if (!global || global->size() != 64) throw UpdateError("Invalid update signature: malformed global signature");
  Signature s;
  std::copy(sig->begin() + 2, sig->begin() + 10, s.key_id.begin());
  std::copy(sig->begin() + 10, sig->end(), s.signature.begin());
  // Kept exactly as it stands after the prefix, because the global signature covers these bytes
  // and any change to them would make it fail.
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::copy(global->begin(), global->end(), s.global_signature.begin());
  return s;
}

// Taking the digest as an array reference keeps sizeof at 64; with a pointer parameter it would be
// the size of the pointer and the wrong length would be verified.
std::string check_signature(const MinisignKey& key, const Signature& sig, const std::uint8_t (&digest)[crypto_generichash_BYTES_MAX]) {
  // Compared first so that a package signed with another key gets its own message. The id only
  // names the key; the proof is in the two checks below.
  if (sig.key_id != key.key_id) throw UpdateError("Update signature was made with a different key than the configured one");
  if (crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest, key.public_key.data()) != 0)
    throw UpdateError("Update signature does not match the package");
  // The global signature covers the 64 signature bytes followed by the trusted comment, so a
  // 20-byte comment makes a message of 84 bytes. This ties the comment to this one signature.
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.public_key.data()) != 0)
    throw UpdateError("Update signature's trusted comment does not verify");
  return sig.trusted_comment;
}

}  // namespace

MinisignKey parse_minisign_public_key(std::string_view text) {
  ensure_sodium();
  const std::string file = unwrap(text);
  const auto lines = lines_of(file);
  std::string_view key_line;
  if (!lines.empty() && lines[0].substr(0, kUntrusted.size()) == kUntrusted) {
    if (lines.size() < 2) throw UpdateError("Invalid updater public key: the key line is missing");
    key_line = lines[1];
  } else {
    // Without the comment line the whole text is taken as the key line.
    key_line = text::trim_bytes(file, kAround);
  }
  auto bytes = from_base64(key_line);
  // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the Ed25519 key.
  if (!bytes || bytes->size() != 42) throw UpdateError("Invalid updater public key: not a minisign public key");
  // The lower-case d is right here: a minisign key carries "Ed" even when its signatures are of
  // the prehashed kind marked "ED".
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') throw UpdateError("Invalid updater public key: unsupported algorithm");
  MinisignKey key;
  std::copy(bytes->begin() + 2, bytes->begin() + 10, key.key_id.begin());
  std::copy(bytes->begin() + 10, bytes->end(), key.public_key.begin());
  return key;
}

std::string verify_minisign(const MinisignKey& key, std::string_view signature, std::string_view data) {
  ensure_sodium();
  const Signature sig = parse_signature(signature);
  std::uint8_t digest[crypto_generichash_BYTES_MAX];
  // No key and the full 64-byte output; the file version must start its state with the same
  // settings or the digests would differ.
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  return check_signature(key, sig, digest);
}

std::string verify_minisign_file(const MinisignKey& key, std::string_view signature, const std::filesystem::path& file) {
  ensure_sodium();
  const Signature sig = parse_signature(signature);
  std::ifstream in(file, std::ios::binary);
  if (!in) throw UpdateError("Failed to read the update package for its signature check");
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually falls short and sets the fail state, yet its bytes still count, so
    // gcount decides what is hashed. A file of 150,000 bytes goes in as 65,536, 65,536 and 18,928.
    if (in.gcount() > 0)
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()), static_cast<std::size_t>(in.gcount()));
  }
  // Tells a read error from the normal end of the file; without it a partly read package would be
  // reported as a signature mismatch.
  if (in.bad()) throw UpdateError("Failed to read the update package for its signature check");
  std::uint8_t digest[crypto_generichash_BYTES_MAX];
  crypto_generichash_final(&state, digest, sizeof digest);
  return check_signature(key, sig, digest);
}

}  // namespace tavro::updater
