// The front-end files compiled into the executable: each file one brotli stream, looked up by
// its exact path ("/index.html", "/assets/app.js") and decompressed on every lookup.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavro::config {

struct AssetEntry {
  std::string_view path;
  const unsigned char* data;
  std::size_t size;
};

class EmbeddedAssetTable {
 public:
  EmbeddedAssetTable(std::vector<AssetEntry> files, std::vector<std::string> script_hashes,
                     std::map<std::string, std::vector<std::string>, std::less<>> inline_hashes);

  // Nothing to prepare: the table is complete when built.
  void setup() const {}
  // The decompressed file, or nothing when the path is unknown or its stream does not decompress.
  std::optional<std::string> get(std::string_view path) const;
  const std::vector<AssetEntry>& iter() const { return files_; }
  // The script hashes of every script file, then the page's inline-script hashes.
  std::vector<std::string> csp_hashes(std::string_view page) const;

 private:
  std::vector<AssetEntry> files_;
  std::unordered_map<std::string_view, std::size_t> index_;
  std::vector<std::string> script_hashes_;
  std::map<std::string, std::vector<std::string>, std::less<>> inline_hashes_;
};

// The table built from the front-end folder (generated at build time).
const EmbeddedAssetTable& embedded_assets();

// Decompresses one brotli stream; nothing when the stream is corrupt or truncated.
std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size);

}  // namespace tavro::config
