// A byte buffer for secrets: its contents are overwritten with zeros when it is destroyed or cleared.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tavro::credentials {

class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}
  SecretBytes(const unsigned char* data, std::size_t size) : bytes_(data, data + size) {}
  ~SecretBytes() { clear(); }
  SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  const unsigned char* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  std::vector<unsigned char>& bytes() { return bytes_; }
  const std::vector<unsigned char>& bytes() const { return bytes_; }
  // Zeroes and empties the buffer.
  void clear();

 private:
  std::vector<unsigned char> bytes_;
};

// Overwrites a text's characters with zeros (the text keeps its length).
void wipe(std::string& text);

}  // namespace tavro::credentials