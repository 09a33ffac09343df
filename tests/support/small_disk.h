// A folder on a small tmpfs of its own, for the disk-full cases: the test mounts it (which needs
// the privilege to mount; without it mounted() is false and the test skips) and fills it so that
// the next write fails with "No space left on device".
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/statvfs.h>

namespace tavro::test {

class SmallDisk {
 public:
  explicit SmallDisk(std::size_t kib) {
    namespace fs = std::filesystem;
    path_ = fs::temp_directory_path() / ("tavro-small-disk-" + std::to_string(::getpid()) + "-" + std::to_string(++counter()));
    fs::create_directories(path_);
    const std::string options = "size=" + std::to_string(kib) + "k,mode=0700";
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return path_; }

  // Fills the disk so that about `kib` KiB stay free.
  void leave_free(std::size_t kib) {
    struct statvfs st {};
    ::statvfs(path_.c_str(), &st);
    const std::size_t free_bytes = static_cast<std::size_t>(st.f_bavail) * st.f_frsize;
    const std::size_t keep = kib * 1024;
    if (free_bytes <= keep) return;
    std::ofstream filler(path_ / "filler", std::ios::binary);
    std::string block(4096, '\0');
    for (std::size_t left = free_bytes - keep; left >= block.size(); left -= block.size()) filler << block;
  }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::filesystem::path path_;
  bool mounted_ = false;
};

}  // namespace tavro::test
