/*
 * Runs HttpClient against a local HTTPS host and checks how transfers end: by success, stall
 * limit, connect limit, size limit, refusal or cancel. The fixture gives each test a host with
 * canned replies, a work folder and settings that the test changes before a client is built from
 * them. Failures come as exceptions, whose type tells whether the sending or the body failed and
 * whose text must not show the query. Elapsed times are bounded too, so that a test passes only if
 * the intended limit ended the transfer.
 */
#include "net/http_client.h"
#include "platform/temp_file.h"
#include "support/eventually.h"
#include "support/https_host.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace tavro::net;
using tavro::platform::temp_path_beside;
using tavro::platform::TempFile;
using Clock = std::chrono::steady_clock;

// The tests search error texts for pieces of both values, written there as literals. Change a
// value here without its literals and those checks pass without checking anything.
const std::string kQuery = "?X-Amz-Signature=5ec7e75ec7e75ec7e7&token=0123456789abcdef";

// A directory iterator gives names in no set order; the callers compare with lists of at most one
// name, so no sort is needed.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
  return out;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class HttpClientLimits : public ::testing::Test {
 protected:
  // The process id and test name keep tests that run at the same time out of each other's folder.
  // An earlier run may have left a folder with the same name, so it is removed first.
  void SetUp() override {
    work = host.root().parent_path() / ("net-work-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(work);
    fs::create_directories(work);
    settings.ca_bundle = host.ca_file().string();
    host.put_file("data.bin", body);
    // The body is 262144 bytes, so a stalled reply falls silent a quarter of the way through,
    // while a slow one pauses for 0.4 s at a time, well within the 2 s stall limit its test sets.
    host.set_rules(R"({"/stalled*": {"stallAfter": 65536}, "/slow*": {"chunkSize": 32768, "chunkDelayMs": 400}})");
    host.put_file("stalled.bin", body);
    host.put_file("slow.bin", body);
  }
  void TearDown() override { fs::remove_all(work); }

  // Downloads `target` into work/out.bin the way every user does: temporary file, then rename.
  HttpHead download(const std::string& target, const CancelCheck& cancelled = {}) {
    // Built anew on each call, so limits a test has just written to settings take effect.
    const HttpClient client(settings);
    TempFile file(temp_path_beside(work / "out.bin", ".out-", ".tmp"));
    HttpRequest request;
    request.url = host.url(target);
    request.cancelled = cancelled;
    const HttpHead head = client.download(request, file);
    // When download throws, commit is not reached, and the tests then expect the folder to be
    // empty. An answer that is not ok is not renamed to out.bin either.
    if (head.ok()) file.commit(work / "out.bin");
    return head;
  }

  // Carries no cancel check of its own, so in the batch test only the check handed to
  // perform_batch can cancel it.
  HttpRequest stalled_request() const {
    HttpRequest request;
    request.url = host.url("/stalled.bin");
    return request;
  }

  tavro::testing::HttpsHost host;
  fs::path work;
  HttpSettings settings;
  const std::string body = std::string(256 * 1024, 'x');
};

TEST_F(HttpClientLimits, AStalledDownloadFailsAtTheStallLimitAndLeavesNoTemporaryFile) {
  settings.limits.stall = std::chrono::seconds(2);
  const auto start = Clock::now();
  try {
    download("/stalled.bin" + kQuery);
    FAIL() << "a stalled download succeeded";
  } catch (const HttpBodyError& e) {
    const std::string text = e.what();
    EXPECT_EQ(text, "the transfer stalled: no data moved for 2 s");
    EXPECT_EQ(text.find("5ec7e75ec7e7"), std::string::npos) << text;
    // The head arrived before the silence began, so the error carries its status. A connect that
    // never completes reports 0 instead.
    EXPECT_EQ(e.status(), 200);
    EXPECT_FALSE(e.cancelled());
  }
  // At the limit (the check runs once a second), long before the host's 120 s of silence end.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(6));
  EXPECT_EQ(entries(work), std::vector<std::string>{});
}

TEST_F(HttpClientLimits, ASlowReplyThatKeepsMovingIsNotCutOff) {
  settings.limits.stall = std::chrono::seconds(2);
  ASSERT_TRUE(download("/slow.bin").ok());  // 8 pieces 0.4 s apart: longer than the limit in all, never silent for it
  EXPECT_EQ(entries(work), std::vector<std::string>{"out.bin"});
  EXPECT_EQ(read_file(work / "out.bin"), body);
}

TEST_F(HttpClientLimits, ACancelEndsATransferPromptly) {
  std::atomic<bool> cancel{false};
  // Cancelled once the host is sending the reply (which then stalls).
  std::thread canceller([&] {
    // EXPECT rather than ASSERT: an ASSERT would leave the lambda on failure, cancel would stay
    // false, and the download would run on to the stall limit.
    EXPECT_TRUE(tavro::testing::eventually([&] { return host.stats().active == 1; }));
    cancel = true;
  });
  const auto start = Clock::now();
  try {
    download("/stalled.bin", [&] { return cancel.load(); });
    ADD_FAILURE() << "a cancelled download succeeded";
  } catch (const HttpError& e) {
    EXPECT_TRUE(e.cancelled()) << e.what();
  }
  // The thread writes to cancel by reference, so it has to finish before that variable goes away.
  canceller.join();
  // The stall limit is a minute: only the cancel can have ended it this soon.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(entries(work), std::vector<std::string>{});
}

TEST_F(HttpClientLimits, ACancelledBatchEndsEveryTransferInFlight) {
  settings.max_parallel = 3;
  const HttpClient client(settings);
  // One sink can serve all the transfers because it keeps nothing.
  struct Discard : HttpSink {
    bool on_head(const HttpHead&) override { return true; }
    void on_body(std::string_view) override {}
  } sink;
  std::atomic<bool> cancel{false};
  // Plain ints, so the test relies on the batch not running its callbacks at the same time as each
  // other.
  int started = 0, cancelled = 0;
  // Cancelled once the first three transfers are all in flight.
  std::thread canceller([&] {
    EXPECT_TRUE(tavro::testing::eventually([&] { return host.stats().active == 3; }));
    cancel = true;
  });
  const auto start = Clock::now();
  client.perform_batch(
      [&]() -> std::optional<HttpClient::BatchItem> {
        // Five requests are on offer against three places, so a batch that went on after the
        // cancel would show as started above 3.
        if (started == 5) return std::nullopt;
        ++started;
        return HttpClient::BatchItem{stalled_request(), &sink, nullptr};
      },
      [&](const HttpClient::BatchItem&, std::exception_ptr error, const HttpHead&) {
        try {
          if (error) std::rethrow_exception(error);
        } catch (const HttpError& e) {
          cancelled += e.cancelled();
        }
      },
      [&] { return cancel.load(); });
  canceller.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(started, 3);  // the other two never started
  EXPECT_EQ(cancelled, 3);
}

// A loopback listener that never accepts, its queue already full: the kernel drops every further
// connection attempt, so a client's connect never completes.
class FullListener {
 public:
  FullListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The address is zeroed, so its port is 0 and the kernel picks a free one; getsockname reads
    // back which. The order matters, as each call needs the one before it.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listener_, 0) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      ADD_FAILURE() << "cannot listen on loopback";
    port_ = ntohs(addr.sin_port);
    // The one place of a zero backlog's queue, taken.
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The kernel finishes this handshake without an accept, so the call returns while the
    // connection stays waiting in the queue.
    if (::connect(filler_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ADD_FAILURE() << "cannot fill the queue";
  }
  ~FullListener() {
    ::close(filler_);
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1, filler_ = -1, port_ = 0;
};

TEST_F(HttpClientLimits, AConnectThatNeverCompletesFailsAtTheConnectLimit) {
  FullListener silent;
  settings.limits.connect = std::chrono::seconds(2);
  settings.limits.stall = std::chrono::seconds(30);
  const HttpClient client(settings);
  HttpRequest request;
  request.url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/data.bin" + kQuery;
  const auto start = Clock::now();
  try {
    client.fetch(request, 1 << 20);
    ADD_FAILURE() << "a connect to a full queue succeeded";
  } catch (const HttpSendError& e) {
    const std::string text = e.what();
    // libcurl's words for a connect that ran out of time.
    EXPECT_TRUE(text.find("Timeout was reached") != std::string::npos || text.find("timed out") != std::string::npos) << text;
    EXPECT_EQ(text.find("0123456789abcdef"), std::string::npos) << text;
    EXPECT_EQ(e.status(), 0);
    EXPECT_FALSE(e.cancelled());
  }
  const auto waited = Clock::now() - start;
  // The lower bound shows that the limit was really waited out and the connect was not simply
  // refused; 100 ms are allowed for timer rounding.
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  // Long before the stall limit, which would otherwise end it.
  EXPECT_LT(waited, std::chrono::seconds(10));
}

TEST_F(HttpClientLimits, RefusalsAreSendErrorsThatNeverShowTheQuery) {
  // The redirect target carries a token of its own, which must stay out of the error text as well.
  host.set_rules(R"({"/downgrade*": {"redirect": "http://127.0.0.1:9/x?token=0123456789abcdef"}})");
  const HttpClient client(settings);
  struct Case {
    std::string url;
    std::size_t limit;
    bool body_error;
  };
  // A plain http URL and a redirect to one must fail without a body error. The third URL is fine,
  // but its 262144-byte body passes the 1000-byte limit, which is a body error.
  for (const Case& c : std::vector<Case>{{host.http_url("/data.bin" + kQuery), 1 << 20, false},
                                         {host.url("/downgrade" + kQuery), 1 << 20, false},
                                         {host.url("/data.bin" + kQuery), 1000, true}}) {
    try {
      HttpRequest request;
      request.url = c.url;
      client.fetch(request, c.limit);
      ADD_FAILURE() << c.url << " succeeded";
    } catch (const HttpError& e) {
      const std::string text = e.what();
      EXPECT_EQ(dynamic_cast<const HttpBodyError*>(&e) != nullptr, c.body_error) << c.url << ": " << text;
      EXPECT_EQ(text.find("0123456789abcdef"), std::string::npos) << text;
      EXPECT_EQ(text.find("5ec7e75ec7e7"), std::string::npos) << text;
      if (c.body_error) {
        EXPECT_EQ(text, "answer larger than 1000 bytes");
      }
    }
  }
}

}  // namespace
