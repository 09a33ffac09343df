/*
 * Serves front-end files out of memory: the constructor builds an index from path to position, and
 * a lookup follows it to an entry and unpacks that entry's bytes anew. No unpacked text is kept,
 * so lookups change no state in the table.
 */
#include "config/embedded_assets.h"

#include <brotli/decode.h>

namespace tavro::config {

EmbeddedAssetTable::EmbeddedAssetTable(std::vector<AssetEntry> files, std::vector<std::string> script_hashes,
                                       std::map<std::string, std::vector<std::string>, std::less<>> inline_hashes)
    : files_(std::move(files)), script_hashes_(std::move(script_hashes)), inline_hashes_(std::move(inline_hashes)) {
  // The keys view the same characters as the entries' paths, so that text must outlive the table.
  // For a path listed twice, emplace keeps the first entry.
  for (std::size_t i = 0; i < files_.size(); ++i) index_.emplace(files_[i].path, i);
}

std::optional<std::string> EmbeddedAssetTable::get(std::string_view path) const {
  auto it = index_.find(path);
  if (it == index_.end()) return std::nullopt;
  const auto& e = files_[it->second];
  return brotli_decompress(e.data, e.size);
}

std::vector<std::string> EmbeddedAssetTable::csp_hashes(std::string_view page) const {
  std::vector<std::string> out = script_hashes_;
  if (auto it = inline_hashes_.find(page); it != inline_hashes_.end())
    out.insert(out.end(), it->second.begin(), it->second.end());
  return out;
}

std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  std::size_t avail_in = size;
  const uint8_t* next_in = data;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  uint8_t buffer[65536];
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t avail_out = sizeof buffer;
    uint8_t* next_out = buffer;
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - avail_out);
  }
  // The whole input is handed over at once, so a decoder that asks for more means a truncated
  // stream. Bytes left over after the end of the stream also count as failure.
  bool ok = result == BROTLI_DECODER_RESULT_SUCCESS && avail_in == 0;
  BrotliDecoderDestroyInstance(state);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace tavro::config
