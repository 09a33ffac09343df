#include "platform/instance_door.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavro::platform::ask_running_instance_to_show;
using tavro::platform::InstanceDoor;

class InstanceDoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("tavro-door-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A door served on a thread of its own, counting the show requests it took.
  struct Served {
    InstanceDoor door;
    std::atomic<int> shown{0};
    std::thread thread;
    explicit Served(const fs::path& folder) : door(folder), thread([this] { door.serve([this] { ++shown; }); }) {}
    ~Served() {
      door.close();
      thread.join();
    }
  };

  // Connects to the door and sends `request`; answers what came back before the door closed.
  static std::string exchange(const fs::path& folder, const std::string& request) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (folder / "instance.sock").string();
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buf[64];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return answer;
  }

  fs::path folder_;
};

TEST_F(InstanceDoorTest, AnswersOnlyTheShowRequest) {
  Served served(folder_);
  struct stat st {};
  ASSERT_EQ(::stat((folder_ / "instance.sock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const struct {
    const char* request;
    const char* answer;
  } cases[] = {{"show\n", "ok\n"}, {"show", ""}, {"shout\n", ""}, {"show\nshow\n", "ok\n"}, {"", ""}};
  int expected_shows = 0;
  for (const auto& c : cases) {
    const std::string answer = exchange(folder_, c.request);
    EXPECT_EQ(answer, c.answer) << '"' << c.request << '"';
    if (!answer.empty()) ++expected_shows;
  }
  EXPECT_EQ(served.shown, expected_shows);
  EXPECT_TRUE(ask_running_instance_to_show(folder_, 2s));
  EXPECT_EQ(served.shown, expected_shows + 1);
}

// A profile folder deeper than a socket address holds, a killed run's socket left in it, and the
// door removed when it closes (only while the file is still its own).
TEST_F(InstanceDoorTest, ReplacesAKilledRunsSocketInADeepFolderAndRemovesItsOwn) {
  const fs::path deep = folder_ / std::string(60, 'a') / std::string(60, 'b') / "com.tavro.app";
  fs::create_directories(deep);
  ASSERT_GT((deep / "instance.sock").string().size(), sizeof(sockaddr_un::sun_path));
  {
    // Left behind as by a killed run: the file is moved aside while the door goes, then back.
    InstanceDoor killed(deep);
    fs::rename(deep / "instance.sock", deep / "kept.sock");
  }
  fs::rename(deep / "kept.sock", deep / "instance.sock");
  // Nobody listens on it: a later start is refused at once.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(ask_running_instance_to_show(deep, 30s));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);

  {
    Served served(deep);
    EXPECT_TRUE(ask_running_instance_to_show(deep, 2s));
    EXPECT_EQ(served.shown, 1);
  }
  EXPECT_FALSE(fs::exists(deep / "instance.sock"));

  // A door whose file someone else replaced leaves that file alone.
  {
    InstanceDoor door(deep);
    fs::remove(deep / "instance.sock");
    std::ofstream(deep / "instance.sock") << "another's";
  }
  EXPECT_TRUE(fs::exists(deep / "instance.sock"));
}

}  // namespace
