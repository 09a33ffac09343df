/*
 * Finds the Y4M header in output that may begin with other text, and passes on a header FFmpeg can
 * read followed by the bytes already received behind it. Chunks collect in one buffer, which is
 * searched again on each feed until a candidate line is accepted or the size limit is passed.
 * Leaving the syncing state is final here: later feeds just return the state, so the caller must
 * move the remaining stream itself. If the stream ends first, end_of_stream logs what was left and
 * finishes.
 */
#include "core/pipeline/y4m_sync.h"
#include "base/text/utf8.h"

#include "core/pipeline/y4m_header.h"

#include <cctype>

namespace tavro::pipeline {

namespace {

constexpr std::string_view kMagic = "YUV4MPEG2";

// The first position of the magic followed by a blank or a line feed.
std::size_t find_magic(std::string_view p, std::size_t from) {
  for (;;) {
    std::size_t at = p.find(kMagic, from);
    // The byte after the magic decides whether it counts, so a magic at the very end of the buffer
    // is not reported until more data arrives.
    if (at == std::string_view::npos || at + kMagic.size() >= p.size()) return std::string_view::npos;
    char next = p[at + kMagic.size()];
    if (next == ' ' || next == '\n') return at;
    from = at + 1;
  }
}

// A cheap filter that looks for the tags but not for numbers behind them; hand_over does the real
// parsing.
bool has_size_tags(std::string_view line) {
  if (line.size() <= 17 || !text::is_valid_utf8(line)) return false;
  std::string upper(line);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper.find(" W") != std::string::npos && upper.find(" H") != std::string::npos;
}

}  // namespace

Y4mSync::Y4mSync(WriteFn write, LogFn log) : write_(std::move(write)), log_(std::move(log)) {
  pending_.reserve(8192);
}

Y4mSync::State Y4mSync::feed(std::string_view bytes) {
  if (state_ != State::Syncing) return state_;
  pending_.append(bytes);
  search();
  // Reached when the search found no header. The buffer goes out unchanged and header_ stays
  // unset, so frames cannot be counted later.
  if (state_ == State::Syncing && pending_.size() > kY4mSyncLimitBytes) {
    log_("[DEBUG] No validated Y4M header in first " + std::to_string(kY4mSyncLimitMib) +
         " MiB — forwarding raw data (check vstrt/TRT stdout)");
    state_ = write_(pending_) ? State::Passthrough : State::Finished;
    pending_.clear();
    pending_.shrink_to_fit();
  }
  return state_;
}

void Y4mSync::end_of_stream() {
  if (state_ != State::Syncing) return;
  log_("[DEBUG] VSPipe closed pipe before Y4M header");
  if (!pending_.empty())
    log_("[DEBUG] VSPipe stdout contained " + std::to_string(pending_.size()) +
         " bytes of non-Y4M data (no YUV4MPEG2 magic found): " + text::lossy_prefix(pending_, 500));
  else
    log_("[DEBUG] VSPipe stdout was completely empty — the backend likely crashed before producing any output");
  state_ = State::Finished;
}

void Y4mSync::search() {
  // Ten bytes are the nine of the magic and the one after it. The view is taken anew on each turn
  // because erasing from the buffer invalidates it.
  while (pending_.size() >= 10) {
    std::string_view p(pending_);
    const std::size_t i = find_magic(p, scan_from_);
    // With 100 bytes and no match, the next search starts at 91, so a magic split between two
    // chunks, or lacking its following byte, is still found.
    if (i == std::string_view::npos) {
      // Later searches start where a magic could still begin.
      scan_from_ = p.size() > kMagic.size() ? p.size() - kMagic.size() : 0;
      return;
    }

    const std::size_t window_end = std::min(p.size(), i + kY4mHeaderLineCap + 1);
    const std::size_t lf = p.substr(0, window_end).find('\n', i);
    if (lf == std::string_view::npos) {
      // The window holds the line cap plus one byte for the line feed. Until that much has arrived
      // the candidate is kept, and the next feed finds it again.
      if (p.size() < i + kY4mHeaderLineCap + 1) return;  // the line may still end
      log_("[DEBUG] Ignored false Y4M sync (no newline within header line cap — likely binary garbage)");
      // Removing its first byte breaks this magic, so the next turn looks for a later one.
      pending_.erase(0, i + 1);
      scan_from_ = 0;
      continue;
    }
    const std::string_view line = p.substr(i, lf - i);
    if (!has_size_tags(line)) {
      log_("[DEBUG] Ignored false Y4M sync (header line missing W/H tags — binary garbage)");
      pending_.erase(0, i + 1);
      scan_from_ = 0;
      continue;
    }
    if (i > 0)
      log_("[DEBUG] Stripped " + std::to_string(i) + " bytes of non-Y4M stdout pollution: " +
           text::lossy_prefix(p.substr(0, i), 200));
    // The header must go out before the bytes behind it, which are written here because the buffer
    // is cleared afterwards.
    if (!hand_over(line) || !write_(p.substr(lf + 1))) {
      log_("[DEBUG] Y4M header rewrite failed — dropping false sync");
      pending_.erase(0, i + 1);
      scan_from_ = 0;
      continue;
    }
    pending_.clear();
    pending_.shrink_to_fit();
    scan_from_ = 0;
    state_ = State::Passthrough;
    return;
  }
}

bool Y4mSync::hand_over(std::string_view line) {
  const std::size_t k = line.size();
  auto parsed = compact_y4m_header(line);
  auto write_header = [&](const std::string& text) {
    if (!write_(text)) return false;
    // Recorded after the write succeeded. For a line that could not be parsed, header_ stays empty
    // although its length is kept.
    header_ = parsed;
    header_bytes_ = text.size();
    return true;
  };
  if (!parsed) {
    if (k >= kY4mMaxHeaderBytes) return false;  // not parseable and past FFmpeg's cap
    return write_header(std::string(line) + "\n");
  }
  std::string rewritten = render_y4m_header(*parsed);
  // The rewritten text includes its line feed but k does not, hence "<=" here and ">=" for k: a
  // line one byte under the cap just fits with its line feed.
  if (rewritten.size() <= kY4mMaxHeaderBytes) {
    if (k >= kY4mMaxHeaderBytes)
      log_("[DEBUG] Compacted Y4M global header (" + std::to_string(k + 1) + " → " +
           std::to_string(rewritten.size()) + " bytes) for FFmpeg yuv4mpegpipe limit");
    return write_header(rewritten);
  }
  // A long colour space name can make the rewritten form too long; the received line is then used
  // if it fits.
  if (k >= kY4mMaxHeaderBytes) return false;  // too long and could not compact
  return write_header(std::string(line) + "\n");
}

}  // namespace tavro::pipeline
