// The one way of writing a whole file, on real file systems: a full tmpfs, a read-only one (or a
// folder without write permission when not root), a folder in the target's place, and two
// writers of one file at once. Every failure answers the system's cause, leaves the earlier file
// whole and no temporary file beside it.
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tavro::platform::copy_file_atomically;
using tavro::platform::FileStepError;
using tavro::platform::write_file_atomically;
using tavro::platform::kUnsyncedWrite;

std::string whole_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Fills the file system of `dir` until it takes no more bytes.
void fill(const fs::path& dir) {
  std::FILE* f = std::fopen((dir / "filler").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::vector<char> block(4096, 'x');
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
  }
  std::fclose(f);
  // The last partial block was lost in the buffer: a byte at a time takes what room is left.
  f = std::fopen((dir / "filler").c_str(), "ab");
  ASSERT_NE(f, nullptr);
  std::setvbuf(f, nullptr, _IONBF, 0);
  while (std::fputc('x', f) != EOF) {
  }
  std::fclose(f);
}

// Makes every call that syncs a file or a folder fail with EIO, on the calling thread only (a
// seccomp filter is the thread's own). Answers the system's refusal, or "" once in force.
std::string fail_syncs_on_this_thread() {
#if defined(__x86_64__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
  return "no seccomp architecture known for this build";
#endif
  const std::vector<long> syncs = {SYS_fsync, SYS_fdatasync, SYS_syncfs, SYS_sync, SYS_sync_file_range};
  std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (std::size_t i = 0; i < syncs.size(); ++i)
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(syncs[i]),
                              static_cast<std::uint8_t>(syncs.size() - i), 0));
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)));
  const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    return std::strerror(errno);
  return "";
}

class AtomicFileWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tavro_atomic_file_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
      if (e.is_directory(ec)) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
  }

  // A tmpfs of `size` at dir/<name>; nullopt (with the reason in `refused`) where mount is refused.
  std::optional<fs::path> tmpfs(const std::string& name, const std::string& size) {
    const fs::path at = dir / name;
    fs::create_directories(at);
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) {
      refused = std::strerror(errno);
      return std::nullopt;
    }
    mounts.push_back(at);
    return at;
  }

  fs::path dir;
  std::vector<fs::path> mounts;
  std::string refused;
};

TEST_F(AtomicFileWrite, AFailedWriteNamesItsCauseAndLeavesTheOldFileWholeAndNoTemporary) {
  struct Case {
    const char* name;
    // Makes the folder and answers the target in it, holding "old" (or a folder at the target).
    std::function<std::optional<fs::path>()> prepare;
    std::function<void(const fs::path& target)> write;
    FileStepError::Step step;
    std::string cause;
  };
  const std::string big(256 * 1024, 'n');
  auto text = [](std::string content) { return [content](const fs::path& t) { write_file_atomically(t, content); }; };
  const std::vector<Case> cases = {
      {"full disk, a small text",
       [&]() -> std::optional<fs::path> {
         auto at = tmpfs("full", "64k");
         if (!at) return std::nullopt;
         put(*at / "a.json", "old");
         fill(*at);
         return *at / "a.json";
       },
       text("{\"small\":2}"), FileStepError::Step::Write, "No space left on device"},
      {"disk with less room than the text",
       [&]() -> std::optional<fs::path> {
         auto at = tmpfs("small", "64k");
         if (!at) return std::nullopt;
         put(*at / "a.json", "old");
         return *at / "a.json";
       },
       text(big), FileStepError::Step::Write, "No space left on device"},
      {"a folder that is not writable",
       [&]() -> std::optional<fs::path> {
         if (::geteuid() != 0) {
           fs::create_directories(dir / "locked");
           put(dir / "locked" / "a.json", "old");
           fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
           return dir / "locked" / "a.json";
         }
         // Root writes through permission bits: a read-only file system stands for the folder.
         auto at = tmpfs("readonly", "64k");
         if (!at) return std::nullopt;
         put(*at / "a.json", "old");
         if (::mount("tmpfs", at->c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") != 0) {
           refused = std::strerror(errno);
           return std::nullopt;
         }
         return *at / "a.json";
       },
       text("new"), FileStepError::Step::Create, ::geteuid() == 0 ? "Read-only file system" : "Permission denied"},
      {"a folder in the target's place",
       [&]() -> std::optional<fs::path> {
         fs::create_directories(dir / "place" / "a.json" / "inside");
         return dir / "place" / "a.json";
       },
       text("new"), FileStepError::Step::Rename, "Is a directory"},
      {"a copy from a folder",
       [&]() -> std::optional<fs::path> {
         fs::create_directories(dir / "copy");
         put(dir / "copy" / "a.json", "old");
         return dir / "copy" / "a.json";
       },
       [&](const fs::path& t) { copy_file_atomically(dir, t); }, FileStepError::Step::Read, "Is a directory"},
      {"a copy through a named temporary file onto a full disk",
       [&]() -> std::optional<fs::path> {
         auto at = tmpfs("named", "64k");
         if (!at) return std::nullopt;
         put(dir / "source.mp4", big);
         put(*at / "out.mp4", "old");
         return *at / "out.mp4";
       },
       [&](const fs::path& t) { copy_file_atomically(dir / "source.mp4", t, t.parent_path() / "out.partial-1.mp4"); },
       FileStepError::Step::Write, "No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    refused.clear();
    const auto target = c.prepare();
    if (!target) GTEST_SKIP() << "mount refused (" << refused << "): the full and read-only disk cases need root";
    const fs::path folder = target->parent_path();
    const auto before = names_in(folder);
    const std::string old = fs::is_regular_file(*target) ? whole_text(*target) : "";
    try {
      c.write(*target);
      ADD_FAILURE() << "the write answered success";
    } catch (const FileStepError& e) {
      EXPECT_EQ(e.step(), c.step);
      EXPECT_EQ(e.cause(), c.cause);
      EXPECT_NE(std::string(e.what()).find(c.cause), std::string::npos) << e.what();
    }
    EXPECT_EQ(names_in(folder), before);
    if (fs::is_regular_file(*target)) EXPECT_EQ(whole_text(*target), old);
    else EXPECT_TRUE(fs::is_directory(*target / "inside"));
  }
}

TEST_F(AtomicFileWrite, TwoWritersOfOneFileAtOnceEachLeaveAWholeFile) {
  const fs::path target = dir / "settings.json";
  const std::string a(512 * 1024, 'a'), b(300 * 1024, 'b');
  for (int round = 0; round < 20; ++round) {
    std::string failures[2];
    auto writer = [&target](const std::string& content, std::string& failure) {
      try {
        write_file_atomically(target, content);
      } catch (const std::exception& e) {
        failure = e.what();
      }
    };
    std::thread first(writer, std::cref(a), std::ref(failures[0]));
    std::thread second(writer, std::cref(b), std::ref(failures[1]));
    first.join();
    second.join();
    EXPECT_EQ(failures[0], "") << "round " << round;
    EXPECT_EQ(failures[1], "") << "round " << round;
    const std::string got = whole_text(target);
    EXPECT_TRUE(got == a || got == b) << "round " << round << ": " << got.size() << " bytes";
    EXPECT_EQ(names_in(dir), std::set<std::string>{"settings.json"});
  }
}

TEST_F(AtomicFileWrite, AnUnsyncedWriteSyncsNothingAndStillReplacesTheFileWhole) {
  const fs::path target = dir / "ledger";
  put(target, "old");
  ::chmod(target.c_str(), 0600);
  // On a thread where every sync fails: the durable write reports it (the filter bites), the
  // unsynced one never syncs.
  std::string refused, durable_failure, unsynced_failure;
  std::thread([&] {
    refused = fail_syncs_on_this_thread();
    if (!refused.empty()) return;
    try {
      write_file_atomically(target, "durable");
    } catch (const FileStepError& e) {
      durable_failure = e.cause();
    }
    try {
      write_file_atomically(target, "unsynced", kUnsyncedWrite);
    } catch (const FileStepError& e) {
      unsynced_failure = e.what();
    }
  }).join();
  if (!refused.empty()) GTEST_SKIP() << "seccomp refused: " << refused;
  EXPECT_EQ(durable_failure, "Input/output error");
  EXPECT_EQ(unsynced_failure, "");
  EXPECT_EQ(whole_text(target), "unsynced");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(names_in(dir), std::set<std::string>{"ledger"});

  // A reader of the file while it is rewritten over and over sees one whole version or the other.
  const std::string a(256 * 1024, 'a'), b(96 * 1024, 'b');
  write_file_atomically(target, a, kUnsyncedWrite);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int round = 0; round < 200; ++round) write_file_atomically(target, round % 2 ? a : b, kUnsyncedWrite);
    done = true;
  });
  int reads = 0, torn = 0;
  while (!done) {
    const std::string got = whole_text(target);
    ++reads;
    if (got != a && got != b) ++torn;
  }
  writer.join();
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_EQ(names_in(dir), std::set<std::string>{"ledger"});
}

TEST_F(AtomicFileWrite, AReplacedFileKeepsItsPermissionBitsAndALinkIsReplacedNotFollowed) {
  const fs::path target = dir / "token";
  put(target, "old");
  ::chmod(target.c_str(), 0600);
  write_file_atomically(target, "new");
  EXPECT_EQ(whole_text(target), "new");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // A mode asked for is set as it is, whatever the umask.
  write_file_atomically(dir / "fresh", "x", {.mode = 0640});
  ASSERT_EQ(::stat((dir / "fresh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  put(dir / "elsewhere", "kept");
  fs::create_symlink(dir / "elsewhere", dir / "link");
  write_file_atomically(dir / "link", "written");
  EXPECT_FALSE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(whole_text(dir / "link"), "written");
  EXPECT_EQ(whole_text(dir / "elsewhere"), "kept");
}

// A copy whose temporary name the caller listed for a later start: what an earlier run left at that
// name (here a link) is removed, never followed, and only the target remains.
TEST_F(AtomicFileWrite, ACopyThroughANamedTemporaryFileLeavesOnlyTheTarget) {
  put(dir / "source.mp4", "frames");
  put(dir / "elsewhere", "kept");
  const fs::path named = dir / "out.partial-1.mp4";
  fs::create_symlink(dir / "elsewhere", named);
  copy_file_atomically(dir / "source.mp4", dir / "out.mp4", named);
  EXPECT_EQ(whole_text(dir / "out.mp4"), "frames");
  EXPECT_EQ(whole_text(dir / "elsewhere"), "kept");
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"elsewhere", "out.mp4", "source.mp4"}));
}

}  // namespace
