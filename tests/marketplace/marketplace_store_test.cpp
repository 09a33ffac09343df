/*
 * Runs the marketplace store against a local HTTPS host and checks its downloads, cancels,
 * installed check and deletes. A test puts files and response rules on the host, builds a request
 * through the fixture, and compares the returned path or error text, the progress events and the
 * entries left in the model folder. Partial files count among those entries, so a leftover shows
 * up as an extra name. Transfers that must overlap run through std::async, which is why the event
 * list has a mutex.
 */
#include "core/marketplace/marketplace_store.h"

#include "commands/surface/command_call.h"
#include "support/shared_https_host.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace tavro {
namespace {

namespace fs = std::filesystem;
using marketplace::Json;
using test::read_file;
using test::write_file;

// Hashes with OpenSSL directly, so the expected digest does not come from the store under test.
// The digits are lower case, as the mismatch text is compared letter for letter; `two` has room
// for two digits and the closing null.
std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string out;
  char two[3];
  for (unsigned char byte : digest) {
    std::snprintf(two, sizeof two, "%02x", byte);
    out += two;
  }
  return out;
}

// Byte i is i * 31 % 251: 0, 31, 62 and so on, with byte 9 wrapping to 28. The pattern repeats
// every 251 bytes, which does not divide a power-of-two chunk size, so a lost or swapped chunk
// changes the content.
std::string bytes_of(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 % 251);
  return bytes;
}

class MarketplaceStore : public testing::SharedHttpsHostSuite {
 protected:
  void SetUp() override {
    places.app_data_dir = tree.path() / "appdata";
    places.ca_bundle = host->ca_file().string();
    // The host is shared by the suite, so the rules of the test before would otherwise still
    // apply.
    host->set_rules("{}");
  }
  // Spelled out here instead of asked of the store, so the comparison with
  // get_marketplace_models_dir() checks something.
  fs::path folder() const { return tree.path() / "appdata" / "marketplace-models"; }

  marketplace::MarketplaceDownloads downloads;

  // No digest means nothing to verify, while an empty one counts as given and is refused. The two
  // ids are fixed because the cancel() calls below name the same ones.
  marketplace::DownloadRequest request(const std::string& filename, const std::string& target,
                                       std::optional<std::string> sha = std::nullopt) const {
    return {"model-1", "variant-1", filename, host->url(target), std::move(sha)};
  }
  std::string download(const marketplace::DownloadRequest& r) {
    return downloads.download(r, places, [this](const Json& event) {
      std::lock_guard lock(mutex);
      events.push_back(event);
    });
  }
  // Other exception types pass through and fail the test; a download that succeeds gives a text
  // that matches no expected message.
  std::string failure(const marketplace::DownloadRequest& r) {
    try {
      download(r);
    } catch (const marketplace::MarketplaceError& e) {
      return e.what();
    }
    return "no failure";
  }
  std::vector<std::string> phases() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e["phase"]);
    return out;
  }
  // Sorted because directory iteration has no set order. Dot files are listed too, which is how
  // the tests see partial files.
  std::vector<std::string> folder_entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempDir tree;
  marketplace::StorePlaces places;
  // Guards `events` while transfers run; the tests that touch the list without it do so with no
  // transfer of theirs in flight.
  std::mutex mutex;
  std::vector<Json> events;
};

TEST_F(MarketplaceStore, ArgumentsAreCheckedBeforeAnythingHappens) {
  const std::pair<marketplace::DownloadRequest, std::string> cases[] = {
      {request("   ", "/x"), "Filename cannot be empty"},
      {request(std::string(256, 'a'), "/x"), "Filename is too long"},
      {request("a..b.onnx", "/x"), "Invalid filename"},
      {request("dir/x.onnx", "/x"), "Invalid filename"},
      {request("x.onnx", "/x", ""), "checksumSha256 must be a 64-character hex SHA-256 digest"},
      {request("x.onnx", "/x", std::string(63, 'a')), "checksumSha256 must be a 64-character hex SHA-256 digest"},
      {{"m", "v", "x.onnx", host->http_url("/x"), std::nullopt}, "Marketplace download URL must use https"},
      {{"m", "v", "x.onnx", "not a url", std::nullopt}, "Invalid download URL: "},
  };
  // rfind(text, 0) == 0 asks whether the failure starts with the text, since the last case goes on
  // with a detail that is not pinned down.
  for (const auto& [r, text] : cases) EXPECT_EQ(failure(r).rfind(text, 0), 0u) << failure(r);
  EXPECT_TRUE(phases().empty());
  EXPECT_FALSE(fs::exists(folder()));
  // 255 bytes is still a name.
  host->put_file("long", "x");
  // 251 letters and the 4 characters of ".pth" make 255, one less than the length refused above.
  EXPECT_NO_THROW(download(request(std::string(251, 'a') + ".pth", "/long")));
}

TEST_F(MarketplaceStore, DownloadsWithProgressAndVerifiesTheDigest) {
  const std::string body = bytes_of(700000);
  host->put_file("m/model.onnx", body);
  // A digest in capitals with blanks around it is compared in lower case.
  std::string digest = sha256_hex(body);
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string path = download(request("model.onnx", "/m/model.onnx", " " + digest + " "));
  EXPECT_EQ(path, (folder() / "model.onnx").string());
  EXPECT_EQ(read_file(folder() / "model.onnx"), body);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"model.onnx"});
  const auto seen = phases();
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen.front(), "connecting");
  EXPECT_EQ(seen.back(), "complete");
  for (std::size_t i = 1; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i], "downloading");
  // At most one event per 256 KiB, plus the one at the end.
  EXPECT_LE(seen.size(), 2u + 3u);
  // The last event is "complete", so the one before it is the final "downloading"; the size
  // assertion above keeps the index valid.
  const Json& last = events[events.size() - 2];
  EXPECT_EQ(last["bytes_downloaded"], 700000u);
  EXPECT_EQ(last["total_bytes"], 700000u);
  EXPECT_EQ(last["progress"], 100.0);
  EXPECT_EQ(events.back()["progress"], 100.0);

  // Present already: answered at once, with no event and no check.
  events.clear();
  // No file was put on the host at this target, so getting the path back shows that the existing
  // file answered without a request.
  EXPECT_EQ(download(request("model.onnx", "/missing", std::string(64, '0'))), path);
  EXPECT_TRUE(phases().empty());
}

TEST_F(MarketplaceStore, RedirectsStayOnHttpsAndFailuresLeaveNoFile) {
  host->put_file("real.onnx", "weights");
  host->set_rules(R"({"/hop": {"redirect": "/real.onnx"},
                      "/downgrade": {"redirect": ")" + host->http_url("/real.onnx") + R"("},
                      "/gone": {"status": 404}})");
  EXPECT_EQ(read_file(download(request("a.onnx", "/hop"))), "weights");
  EXPECT_EQ(failure(request("b.onnx", "/downgrade")).rfind("Download request failed: ", 0), 0u);
  EXPECT_EQ(failure(request("c.onnx", "/gone")), "Download failed with status: 404 Not Found");
  EXPECT_EQ(failure(request("d.onnx", "/real.onnx", std::string(64, 'a'))),
            "Checksum mismatch for marketplace model. expected=" + std::string(64, 'a') + ", actual=" +
                sha256_hex("weights"));
  // Neither a final nor a partial file remains of the three failed requests, the mismatched one
  // included, although its body had arrived in full.
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"a.onnx"});
}

TEST_F(MarketplaceStore, ABrokenStreamKeepsItsPartialFileUntilACancel) {
  host->put_file("big.onnx", bytes_of(400000));
  host->set_rules(R"({"/big.onnx": {"failAfter": 1000}})");
  EXPECT_EQ(failure(request("big.onnx", "/big.onnx")).rfind("Download stream error: ", 0), 0u);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{".big.onnx.tmp"});
  events.clear();
  // No transfer is running any more, so the cancel itself has to remove the partial file and
  // report the event.
  downloads.cancel("model-1", "variant-1", "big.onnx", places, [this](const Json& e) { events.push_back(e); });
  EXPECT_TRUE(folder_entries().empty());
  ASSERT_EQ(events.size(), 1u);
  // Comparing the dumped text also fixes the order of the keys and that progress is written as
  // 0.0, not 0.
  EXPECT_EQ(events[0].dump(), R"({"model_id":"model-1","variant_id":"variant-1","filename":"big.onnx","progress":0.0,"bytes_downloaded":0,"total_bytes":0,"phase":"cancelled"})");
}

TEST_F(MarketplaceStore, ACancelledTransferNeverPutsItsFileInPlaceEvenWhenRestarted) {
  const std::string body = bytes_of(2 * 1024 * 1024);
  host->put_file("slow.onnx", body);
  host->put_file("fast.onnx", body);
  // 2 MiB in chunks of 64 KiB are 32 chunks, at 100 ms each about three seconds: long enough to
  // step in while the transfer runs.
  host->set_rules(R"({"/slow.onnx": {"chunked": true, "chunkSize": 65536, "chunkDelayMs": 100}})");
  auto first = std::async(std::launch::async, [&] { return failure(request("model.onnx", "/slow.onnx")); });
  // Wait until the first transfer writes its partial file.
  for (int i = 0; i < 200 && !fs::exists(folder() / ".model.onnx.tmp"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Should this fail, the future's destructor still waits for the transfer, so its thread does not
  // outlive the fixture it uses.
  ASSERT_TRUE(fs::exists(folder() / ".model.onnx.tmp"));
  downloads.cancel("model-1", "variant-1", "model.onnx", places, [](const Json&) {});
  EXPECT_EQ(first.get(), "Download cancelled");
  EXPECT_FALSE(fs::exists(folder() / "model.onnx"));

  // A restart while a stale transfer still runs: the stale one loses, the new one completes whole.
  auto stale = std::async(std::launch::async, [&] { return failure(request("other.onnx", "/slow.onnx")); });
  for (int i = 0; i < 200 && !fs::exists(folder() / ".other.onnx.tmp"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Same ids and filename as the stale request, with another URL. No cancel() is called: starting
  // this download is what makes the stale one lose.
  EXPECT_EQ(read_file(download(request("other.onnx", "/fast.onnx"))), body);
  EXPECT_EQ(stale.get(), "Download cancelled");
  EXPECT_EQ(read_file(folder() / "other.onnx"), body);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"other.onnx"});
}

TEST_F(MarketplaceStore, InstalledCheckDeleteAndFolder) {
  write_file(folder() / "a.onnx", "12345");
  // An invalid name and a missing file are skipped without an error, and a repeated name is
  // answered each time, so four names give two entries.
  Json list = marketplace::check_marketplace_models_installed({"a.onnx", "../x", "missing.onnx", "a.onnx"}, places);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].dump(), Json({{"filename", "a.onnx"}, {"path", (folder() / "a.onnx").string()}, {"size_bytes", 5}}).dump());
  EXPECT_EQ(list[1], list[0]);
  marketplace::delete_marketplace_model("a.onnx", places);
  marketplace::delete_marketplace_model("a.onnx", places);  // nothing there: no failure
  EXPECT_FALSE(fs::exists(folder() / "a.onnx"));
  EXPECT_EQ(marketplace::get_marketplace_models_dir(places), folder().string());
  // The installed check passes over a name that leaves the folder, but a delete refuses it with an
  // error.
  EXPECT_THROW(marketplace::delete_marketplace_model("../a.onnx", places), marketplace::MarketplaceError);
}

}  // namespace
}  // namespace tavro
