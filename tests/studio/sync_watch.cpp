/*
 * Holds sync calls in the kernel until a thread of this process has noted their paths. The
 * constructor installs the filter first and then starts the thread on the listener descriptor it
 * returned; the destructor wakes that thread through an eventfd. The thread appends to the list of
 * paths while callers of synced() copy it, both under the mutex.
 */
#include "sync_watch.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

namespace tavro::studiotest {

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kArch = 0;
#endif

// The filter: the calls that sync one file or folder go to the listener, everything else runs.
int install_filter(std::string& refused) {
  if (kArch == 0) {
    refused = "no seccomp architecture known for this build";
    return -1;
  }
  const long syncs[] = {SYS_fsync, SYS_fdatasync, SYS_sync_file_range};
  std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  const std::size_t n = std::size(syncs);
  // A match skips that many instructions. With three calls the comparisons sit at 4, 5 and 6 and
  // skip 3, 2 and 1, so a match lands on the notify return at 8, while no match falls through to
  // the allow at 7. The two returns must stay in this order.
  for (std::size_t i = 0; i < n; ++i)
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(syncs[i]), static_cast<std::uint8_t>(n - i), 0));
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
  const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    refused = std::strerror(errno);
    return -1;
  }
  // Without TSYNC_ESRCH a failed thread sync would answer a thread id, which could not be told
  // from a listener descriptor.
  const long fd = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                            SECCOMP_FILTER_FLAG_NEW_LISTENER | SECCOMP_FILTER_FLAG_TSYNC | SECCOMP_FILTER_FLAG_TSYNC_ESRCH,
                            &program);
  if (fd < 0) refused = std::strerror(errno);
  return static_cast<int>(fd);
}

std::filesystem::path path_of(std::uint32_t tid, std::uint64_t fd) {
  char target[4096];
  const std::string link = "/proc/" + std::to_string(tid) + "/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 ? std::filesystem::path(std::string(target, static_cast<std::size_t>(n))) : std::filesystem::path("?");
}

}  // namespace

SyncWatch::SyncWatch() {
  stop_ = ::eventfd(0, EFD_CLOEXEC);
  listener_ = install_filter(refused_);
  if (listener_ >= 0) thread_ = std::thread([this] { listen(); });
}

SyncWatch::~SyncWatch() {
  if (thread_.joinable()) {
    std::uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    // Joined before the descriptors are closed, since the thread polls both.
    thread_.join();
  }
  if (listener_ >= 0) ::close(listener_);
  if (stop_ >= 0) ::close(stop_);
}

std::vector<std::filesystem::path> SyncWatch::synced() {
  std::lock_guard lock(mutex_);
  return synced_;
}

void SyncWatch::listen() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    // The kernel refuses a receive buffer that is not zeroed.
    seccomp_notif request{};
    if (::ioctl(listener_, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) continue;  // the caller went meanwhile
    {
      // Noted before the answer, while the caller is still held and cannot go on to close the
      // descriptor. Once its sync returns, synced() already lists it; a sync that then fails is
      // listed too.
      std::lock_guard lock(mutex_);
      synced_.push_back(path_of(request.pid, request.data.args[0]));
    }
    seccomp_notif_resp answer{};
    answer.id = request.id;
    answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    ::ioctl(listener_, SECCOMP_IOCTL_NOTIF_SEND, &answer);
  }
}

}  // namespace tavro::studiotest
