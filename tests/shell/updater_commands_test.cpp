// The updater's shell commands: the check answers the offer with its id, the install reports its
// progress under the page's event name and then closes the main window so the exit path runs
// before the restart; unknown ids and foreign event names are refused.
#include "core/updater/updater.h"
#include "dependencies/tar_builder.h"
#include "shell/call_message.h"
#include "shell/shell_core.h"
#include "support/fake_app.h"
#include "support/https_host.h"
#include "support/recording_resolver.h"
#include "updater/minisign_signer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

namespace tavro::shell {

using surface::Json;
namespace {

namespace fs = std::filesystem;
using testing::make_call;
using testing::RecordingResolver;

// Sends the updater commands through a ShellCore built over a FakeApp, with a local HTTPS host
// serving a manifest and a signed tar package. SetUp publishes both, installs an Updater into the
// fake's services and then builds the core. Each test calls as the main window and checks the
// answers, the recorded events, the window operations and the install folder. An install has to
// carry the rid that an earlier check returned. The event sink and the tests touch events_ only
// under mutex_.
class UpdaterCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_dir_ = fs::temp_directory_path() / ("tavro-updater-commands-" + std::to_string(::getpid()));
    fs::remove_all(install_dir_);
    fs::create_directories(install_dir_);
    std::ofstream(install_dir_ / "tavro") << "old";
    const std::string package = testing::tar_bytes({testing::tar_file("tavro", "new")});
    host_.put_file("tavro-update.tar.gz", package);
    // The signature is made over the same bytes the host serves. Version 9.0.0 is above the 0.7.97
    // given to the updater below, so a check has something to offer.
    host_.put_file("api/updater", nlohmann::json{{"version", "9.0.0"}, {"url", host_.url("/tavro-update.tar.gz")}, {"signature", signer_.sign(package, "tavro 9.0.0 tavro-update.tar.gz")}}.dump());
    // shell_.fresh owns the updater and updater_ only borrows it, so a second emplace would leave
    // this pointer dangling.
    updater_ = &shell_.fresh.updater.emplace(updater::UpdaterSettings{
        host_.url("/api/updater"), signer_.public_key(), "0.7.97", host_.ca_file().string(), install_dir_, "tavro"});
    shell_.events.set_sink([this](const std::string& name, const nlohmann::ordered_json& payload) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(name, payload);
    });
    core_ = std::make_unique<ShellCore>(shell_.config, config::build_command_permissions(), shell_.events, shell_.windows,
                                        shell_.dialogs, shell_.opener, shell_.fresh.services);
  }
  void TearDown() override {
    // Members are destroyed in reverse order, so without this reset core_ would outlive mutex_ and
    // events_, which the sink uses.
    core_.reset();
    fs::remove_all(install_dir_);
  }

  RecordingResolver::Answer call(const std::string& name, Json payload) {
    std::shared_ptr<RecordingResolver> r;
    auto c = make_call(name, std::move(payload), &r);
    core_->deliver(c, config::CallerInfo{"main", true});
    auto a = r->wait(std::chrono::seconds(30));
    EXPECT_TRUE(a) << name;
    // EXPECT_TRUE does not stop the test, so a call with no answer within 30 seconds yields a
    // failed answer instead of an empty optional being read.
    return a.value_or(RecordingResolver::Answer{false, "no answer"});
  }

  testing::MinisignSigner signer_;
  testing::HttpsHost host_;
  testing::FakeApp shell_;
  fs::path install_dir_;
  updater::Updater* updater_ = nullptr;
  std::unique_ptr<ShellCore> core_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;
};

TEST_F(UpdaterCommandsTest, InstallsTheCheckedOfferReportingProgressThenRunsTheExitPath) {
  auto offer = call("plugin:updater|check", {});
  ASSERT_TRUE(offer.ok) << offer.value;
  EXPECT_EQ(offer.value["version"], "9.0.0");
  EXPECT_EQ(offer.value["currentVersion"], "0.7.97");

  auto refused = call("plugin:updater|download_and_install", {{"rid", 999}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "Unknown update: check for updates again");
  // The rid is valid here, so the event name alone causes the refusal. The refusal does not use up
  // the offer: the same rid installs below.
  auto foreign = call("plugin:updater|download_and_install", {{"rid", offer.value["rid"]}, {"onEvent", "stop-queue-processing"}});
  EXPECT_FALSE(foreign.ok);
  EXPECT_EQ(foreign.value, "invalid progress event name");
  EXPECT_FALSE(updater_->restart_requested());

  auto installed = call("plugin:updater|download_and_install", {{"rid", offer.value["rid"]}, {"onEvent", "updater-progress-7"}});
  ASSERT_TRUE(installed.ok) << installed.value;
  std::ifstream in(install_dir_ / "tavro");
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "new");
  {
    std::lock_guard lock(mutex_);
    // An assertion rather than an expectation, because front() and back() on an empty vector are
    // undefined.
    ASSERT_GE(events_.size(), 2u);
    EXPECT_EQ(events_.front().first, "updater-progress-7");
    EXPECT_EQ(events_.front().second["event"], "Started");
    EXPECT_EQ(events_.back().second["event"], "Finished");
  }
  // The restart waits for the exit path, which closing the main window starts.
  for (int i = 0; i < 100 && shell_.windows.operations().dump().find("close") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The loop above polls 100 times at 20 ms, about two seconds, and ends quietly either way; this
  // line turns a missing close into a failure.
  EXPECT_NE(shell_.windows.operations().dump().find("close"), std::string::npos);
  EXPECT_TRUE(updater_->restart_requested());
}

TEST_F(UpdaterCommandsTest, PageScriptCannotRestartTheApplicationItself) {
  // The ACL's refusal comes back as an ordinary answer, with its text in value.
  EXPECT_EQ(call("plugin:process|restart", {}).value, "Command plugin:process|restart not allowed by ACL");
  EXPECT_FALSE(updater_->restart_requested());
}

}  // namespace
}  // namespace tavro::shell
