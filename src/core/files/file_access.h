// The file access model: the one object that decides which files and folders the page may have the
// back end touch, and how. Every command that takes a path from the page asks it, once, in its
// command layer, for the kind of access the command needs (the table of every command's kind is
// app/command_access.cpp); nothing below the command layer decides who may touch what.
//
// The places:
// - the application's folders (data, local data, configuration, cache, the temporary folder, and
//   the product's folders below the home folder and under $APPDATA): the application's own;
// - the user's picks: a file or folder chosen in an open dialog, dropped on the window or downloaded
//   from a link, and a file chosen in a save dialog. The home folder and the working folder are
//   not places of their own;
// - the application's outputs: files the application itself created (exclusively, below) and
//   finished, recorded after they were made;
// - the records (this object's record, the run and partial ledgers): the back end's alone.
//
// Who may do what, and why:
// - read: the application's folders, anything under a picked folder, a picked file, an output. The
//   user showed the application these; nothing else of theirs. A whole folder (a plug-in to
//   install) only from the application's folders or under a picked folder.
// - create a NEW file: in the application's folders, in (or below) a picked folder, or beside a
//   picked input file under a name that begins with the input's stem (the default names and the
//   one the user typed). "New" is enforced by the file system: the file is created with
//   O_CREAT|O_EXCL|O_NOFOLLOW in its folder's descriptor; where the name is taken, the next free
//   " (2)", " (3)"... is taken instead, so an existing file is never written over and the answer
//   never tells whether one was there. A job's partial file is created the same way, with its
//   output. In the application's folders a file may be replaced (the application's own), and so
//   may a file picked in a save dialog (the dialog asked the user).
// - replace or remove: only an output the application made and recorded, a file picked in a save
//   dialog, or a file in the application's folders. A picked input is never replaced.
// - the page's own writers (write_json_file): the application's folders and save-dialog picks
//   only, never a picked input and never an output.
// - create a folder: its nearest existing ancestor lies in the application's folders or a picked
//   folder, and the missing part below it climbs nowhere.
// - the records: never, by any kind of access (not their folders either, nor a folder above them
//   for a removal or rename).
//
// A path is checked after canonicalisation; a link is never followed out of a place (the last
// component of a write is never a link). A path refused because it lies outside every place gets
// "Path is outside allowed roots: <path>", whether or not anything is there.
//
// Grants: a pick is recorded when the user makes it; an output only once the application made it
// (a refused or failed output grants nothing). Picks and outputs are kept apart in the record and
// each is bounded by itself, so no number of outputs pushes out a pick. A record of the earlier
// single-list form is read and split: a file named beside an earlier picked file counts as an output.
//
// Every method throws FileError with the text the page receives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::files {

// What a check does with a path that is missing from a place the page may use (a missing path
// elsewhere is always refused as outside): fail with "Invalid path: ..." / "Invalid target parent
// directory: ...", or answer the path as given, for a tool that reports the missing file itself;
// for a new file, MakeFolder creates its missing folder first (where a folder may be created).
enum class Missing { Refuse, PassThrough, MakeFolder };

// How the user handed a path over.
enum class Picked { File, Folder, SavedFile };

// A new file the application created for an output (`create_new`): where it is, and whether this
// call made it (false in the application's folders, where a file may be replaced, and for a folder
// that is still missing, which the tool reports).
struct NewFile {
  std::filesystem::path path;
  bool created = false;
  std::vector<std::filesystem::path> companions;  // created with it (a job's partial file)
};

class FileAccess;

// A new output while the work fills it: `settle()` once the work is done (or ended with what it
// keeps, as a stopped job's partial file); the work throwing, the holder discards it.
class PendingOutput {
 public:
  PendingOutput(FileAccess& access, NewFile file) : access_(access), file_(std::move(file)) {}
  ~PendingOutput();
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  const std::filesystem::path& path() const { return file_.path; }
  void settle();

 private:
  FileAccess& access_;
  NewFile file_;
  bool settled_ = false;
};

// "Path must be absolute" unless the text begins with "/". Touches no file.
std::filesystem::path require_absolute_path(std::string_view path);

// A relative path as a tool would use it: below the working folder (no place of the page's), so
// that it is checked where it would be read or written; an absolute path as it is.
std::string as_used_from_working_folder(const std::string& path);

// Whether `root`'s components are a leading run of `path`'s (both canonical).
bool path_within(const std::filesystem::path& root, const std::filesystem::path& path);

class FileAccess {
 public:
  // At most this many picks, and apart from them this many outputs, are kept in the record.
  static constexpr std::size_t kPicksKept = 500;
  static constexpr std::size_t kOutputsKept = 500;
  // A record larger than this is not read (the limits' paths fit many times over).
  static constexpr std::uintmax_t kRecordBytesRead = 8u << 20;

  // --- Handing over.
  // The user picked `path`: granted and kept in the record.
  void picked(const std::filesystem::path& path, Picked kind);
  // One of the application's own places for this session only (not kept): a file, or a folder
  // with everything below it, readable as a pick is.
  void grant(const std::filesystem::path& path, bool folder);
  // The application made `file` (an output, or a job's partial file) and finished it: kept in the
  // record apart from the picks. Outside the application's folders only.
  void made(const std::filesystem::path& file);
  // Attaches the record file: grants what it holds now, and rewrites it on every change.
  void keep_in(const std::filesystem::path& record);
  // Keeps the page out of `folder` as out of the record's own.
  void protect_records_in(const std::filesystem::path& folder);

  // --- The kinds of access. Each answers the checked path.
  // Read an existing file or folder: answers its canonical path.
  std::filesystem::path read(std::string_view path, Missing missing = Missing::Refuse) const;
  // Read a folder and what it holds (a plug-in's source folder): the application's folders or
  // anything under a picked folder; never a picked file's folder. Answers the canonical path.
  std::filesystem::path read_folder(std::string_view path) const;
  // The folder a job writes into: an existing folder where a new file may be made, or one that may
  // be created (create_folder). Answers the path as given.
  std::filesystem::path output_folder(std::string_view path) const;
  // Creates a NEW file for an output at `path` (see the header); `companion` names a file created
  // with it under the same rule (a job's partial file). The caller calls `made` once the output is
  // finished, or `discard` when it failed.
  NewFile create_new(std::string_view path, Missing missing = Missing::Refuse,
                     const std::function<std::filesystem::path(const std::filesystem::path&)>& companion = {}) const;
  // As create_new, for the output of work that reads `inputs`: an output that is one of them (the
  // same file, through a link or a hard link) is answered as given and not created, for the work
  // to refuse in its own words; it is never written over.
  NewFile create_output(std::string_view path, const std::vector<std::string>& inputs, Missing missing = Missing::Refuse,
                        const std::function<std::filesystem::path(const std::filesystem::path&)>& companion = {}) const;
  // Removes what `create_new` created (the work failed: what it wrote is not an output), and its record.
  void discard(const NewFile& file);
  // Records what `create_new` created and the work filled (the output, a job's partial file kept
  // by a stop); removes what stayed empty, and its record.
  void settle(const NewFile& file);
  // Write over or remove an existing file (or make one in the application's folders): an output
  // the application made, a save-dialog pick, a file in the application's folders. Answers the
  // canonical folder joined with the name; the name is never a link.
  std::filesystem::path replace(std::string_view path, Missing missing = Missing::Refuse) const;
  // The page's own writers: the application's folders and save-dialog picks only.
  std::filesystem::path page_write(std::string_view path) const;
  // A folder about to be created. Answers the path as given.
  std::filesystem::path create_folder(std::string_view path) const;
  // A new name for a rename or copy: a new file (in a place `create_new` allows, the name as given)
  // or one `replace` allows. Answers the canonical folder joined with the name.
  std::filesystem::path rename_target(std::string_view path) const;

  // --- For the record keepers and the asset protocol.
  // Whether a clean-up may act on `path` read back from one of the back end's own records: written
  // as its canonical form and readable.
  bool record_place_allowed(const std::filesystem::path& path) const;
  // Whether the canonical path is readable as a pick or an output (not the application's folders).
  bool allows(const std::filesystem::path& canonical_path) const;
  // Whether an operation on `canonical_path` would touch a record: the path is or lies in a folder
  // of records or, with `or_above`, is one of the folders above one.
  bool protects(const std::filesystem::path& canonical_path, bool or_above) const;
  // The canonical application folders, in order; candidates that do not exist are left out.
  static std::vector<std::filesystem::path> app_folders();

 private:
  bool in_app_folder(const std::filesystem::path& canonical) const;
  bool readable_locked(const std::filesystem::path& canonical) const;
  bool new_file_allowed(const std::filesystem::path& folder, const std::string& name) const;
  bool replace_allowed(const std::filesystem::path& canonical_file) const;
  // Whether `file` was chosen in a save dialog; the mutex is held.
  bool saved_pick_locked(const std::filesystem::path& file) const;
  bool own_placeholder(int dir, const std::filesystem::path& file) const;
  // The files create_new made that their work still fills (until settle or discard).
  void fly(const NewFile& file) const;
  bool flying(const std::filesystem::path& file) const;
  void land(const NewFile& file);
  void forget(const std::filesystem::path& file);
  void save_locked() const;

  struct Pick {
    std::filesystem::path path;
    Picked kind = Picked::File;
  };

  mutable std::mutex mutex_;
  std::set<std::filesystem::path> session_files_, session_folders_;
  std::deque<Pick> picks_;                        // oldest first
  std::deque<std::filesystem::path> outputs_;     // oldest first
  mutable std::set<std::filesystem::path> in_flight_;
  std::filesystem::path record_;
  std::filesystem::path record_folder_;                // canonical
  std::vector<std::filesystem::path> record_folders_;  // canonical: the record's and protect_records_in's
};

}  // namespace tavro::files
