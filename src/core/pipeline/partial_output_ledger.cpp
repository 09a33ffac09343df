/*
 * Keeps two kinds of records in the partials folder: a ledger for each run, listing what it is
 * writing, and one "left" list of files a user may resume from. WritingPartialOutput feeds the
 * first, note_partial_output_left the second, and the start-up settling moves readable entries
 * from ledgers of gone runs to the list. The list is read and rewritten as a whole, so its users
 * hold left_mutex. The functions declared noexcept swallow errors, since these records must not
 * fail a job or the start.
 */
#include "core/pipeline/partial_output_ledger.h"

#include "core/media_output/finished_output.h"
#include "platform/nofollow_remove.h"
#include "platform/process/path_ledger.h"
#include "platform/process/run_name.h"

#include <mutex>
#include <string>
#include <utility>

namespace tavro::pipeline {

namespace fs = std::filesystem;

namespace {

// The partial outputs left behind that are remembered at most.
constexpr std::size_t kLeftRemembered = 50;

std::vector<fs::path> read_paths(const fs::path& file) {
  std::vector<fs::path> paths;
  for (auto& line : process::read_ledger_lines(file)) paths.emplace_back(std::move(line));
  return paths;
}

// One path per line: a name with a line break is never listed.
bool listable(const fs::path& path) { return path.is_absolute() && path.string().find('\n') == std::string::npos; }

// symlink_status does not follow links, so a link to a regular file is refused, as is a missing
// file.
bool regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

// The caller holds left_mutex; otherwise two rewrites could each drop the other's entry.
void note_left_locked(const fs::path& tavro_dir, const fs::path& partial) {
  const fs::path file = partial_ledger_dir(tavro_dir) / "left";
  std::vector<fs::path> left;
  // Drops vanished files and an earlier entry for the same path, so a file noted again moves to
  // the end instead of appearing twice.
  for (auto& p : read_paths(file))
    if (p != partial && regular_file(p)) left.push_back(std::move(p));
  left.push_back(partial);
  // The oldest entries stand first: with 51, the first one goes. Only the record is dropped, not
  // the file.
  if (left.size() > kLeftRemembered) left.erase(left.begin(), left.end() - static_cast<std::ptrdiff_t>(kLeftRemembered));
  try {
    process::write_path_list(file, left);
  } catch (const std::exception&) {
    // A list that cannot be written only costs the offer to resume from the file.
  }
}

}  // namespace

fs::path partial_ledger_dir(const fs::path& tavro_dir) { return tavro_dir / "partials"; }

// Some text must stand before the mark: "x.partial" and "x.partial.mp4" match, ".partial" and
// ".partial.mp4" do not.
bool is_partial_output_name(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name.ends_with(".partial") && name.size() > 8) return true;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string stem = name.substr(0, dot);
  if (stem.size() > 8 && stem.ends_with(".partial")) return true;
  // A checked write's temporary name, "<stem>.partial-<pid>.<ext>".
  const auto mark = stem.rfind(".partial-");
  if (mark == std::string::npos || mark == 0) return false;
  // Skips the 9 characters of ".partial-": "x.partial-123.mp4" leaves "123". Anything but 1 to 10
  // digits is refused, so "x.partial-old.mp4" is no partial output.
  const std::string pid = stem.substr(mark + 9);
  return !pid.empty() && pid.size() <= 10 && pid.find_first_not_of("0123456789") == std::string::npos;
}

process::LedgerPlace PartialOutputRecords::place(const fs::path& tavro_dir) {
  return {&book_, partial_ledger_dir(tavro_dir.lexically_normal()) / process::own_run_name()};
}

WritingPartialOutput::WritingPartialOutput(PartialOutputRecords& records, const fs::path& tavro_dir, fs::path partial) {
  std::error_code ec;
  partial = fs::absolute(partial, ec).lexically_normal();
  // A path that cannot be listed leaves listing_ empty; the run goes on, but a later start will
  // not find this file through the ledger.
  if (ec || !listable(partial)) return;
  const auto place = records.place(tavro_dir);
  listing_.emplace(*place.book, place.file, std::move(partial));
}

void note_partial_output_left(PartialOutputRecords& records, const fs::path& tavro_dir, const fs::path& partial) noexcept {
  try {
    std::error_code ec;
    const fs::path absolute = fs::absolute(partial, ec).lexically_normal();
    if (ec || !listable(absolute)) return;
    std::lock_guard lock(records.left_mutex());
    note_left_locked(tavro_dir.lexically_normal(), absolute);
  } catch (...) {
  }
}

std::optional<fs::path> latest_partial_output_left(PartialOutputRecords& records, const fs::path& tavro_dir,
                                                   const PlaceCheck& allowed) noexcept {
  try {
    std::lock_guard lock(records.left_mutex());
    std::optional<fs::path> newest;
    fs::file_time_type newest_time{};
    for (const auto& p : read_paths(partial_ledger_dir(tavro_dir.lexically_normal()) / "left")) {
      // The list is a plain file on disk, so each entry is checked anew before it is offered.
      if (!listable(p) || !is_partial_output_name(p) || !regular_file(p) || !allowed(p)) continue;
      std::error_code ec;
      const auto t = fs::last_write_time(p, ec);
      if (ec) continue;
      // On equal times the later entry wins, which is the one noted more recently.
      if (!newest || t >= newest_time) newest = p, newest_time = t;
    }
    return newest;
  } catch (...) {
    return std::nullopt;
  }
}

SettledPartialOutputs settle_partial_outputs_of_gone_runs(PartialOutputRecords& records, const fs::path& tavro_dir,
                                                         const MediaTools& tools, const PlaceCheck& allowed) noexcept {
  SettledPartialOutputs settled;
  try {
    const fs::path dir = partial_ledger_dir(tavro_dir.lexically_normal());
    std::error_code ec;
    for (const auto& ledger : process::gone_run_ledgers_in(dir).ledgers) {
      // A ledger marked unfinished contributes no paths, so nothing is kept or deleted on its
      // word.
      for (const auto& partial : ledger.unfinished ? std::vector<fs::path>{} : read_paths(ledger.file)) {
        // A path that is not in normal form, such as "/a/../b/x.partial", is skipped, so the place
        // check judges the path without detours.
        if (!listable(partial) || partial != partial.lexically_normal() || !is_partial_output_name(partial) ||
            !regular_file(partial) || !allowed(partial))
          continue;
        // No reported problem means the file is worth keeping. The lock is taken only after the
        // probe, so other users of the list do not wait for ffprobe.
        if (!media_output::probe_output_problem(tools.ffprobe_command(), partial, {})) {
          std::lock_guard lock(records.left_mutex());
          note_left_locked(tavro_dir.lexically_normal(), partial);
          settled.kept.push_back(partial);
        } else if (platform::remove_regular_file_nofollow(partial)) {
          settled.removed.push_back(partial);
        }
      }
      // Comes after the entries are settled: an exception on the way leaves the ledger in place
      // for another attempt.
      fs::remove(ledger.file, ec);
    }
    fs::remove(dir, ec);  // only when empty
  } catch (...) {
  }
  return settled;
}

}  // namespace tavro::pipeline
